import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { renderMarkdown } from "./markdown-render";

const html = (source: string) => renderToStaticMarkup(<>{renderMarkdown(source)}</>);

describe("renderMarkdown", () => {
  it.each([
    [
      "table as divs in table roles",
      "| a | b |\n|---|---|\n| 1 | 2 |",
      '<div class="md-table" role="table"><div class="md-thead" role="rowgroup"><div class="md-tr" role="row"><div class="md-th" role="columnheader">a</div><div class="md-th" role="columnheader">b</div></div></div><div class="md-tbody" role="rowgroup"><div class="md-tr" role="row"><div class="md-td" role="cell">1</div><div class="md-td" role="cell">2</div></div></div></div>',
    ],
    [
      "table with alignment",
      "| a | b |\n|--:|:-:|\n| 1 | 2 |",
      '<div class="md-td" role="cell" style="text-align:right">1</div><div class="md-td" role="cell" style="text-align:center">2</div>',
    ],
    ["strikethrough", "~~gone~~", "<s>gone</s>"],
    [
      "autolink",
      "see https://example.org/x.",
      '<a href="https://example.org/x" target="_blank" rel="noreferrer noopener">https://example.org/x</a>.',
    ],
    [
      "www autolink",
      "go to www.example.org now",
      '<a href="http://www.example.org" target="_blank" rel="noreferrer noopener">www.example.org</a> now',
    ],
    ["bare names left as text", "edit README.md or example.org", "<p>edit README.md or example.org</p>"],
    ["e-mail autolink", "write to a@example.org", '<a href="mailto:a@example.org"'],
    [
      "task list",
      "- [x] done\n- [ ] open",
      '<li class="task-list-item"><input type="checkbox" disabled="" checked=""/>done</li><li class="task-list-item"><input type="checkbox" disabled=""/>open</li>',
    ],
    ["tight list without paragraphs", "- a\n- b", "<ul><li>a</li><li>b</li></ul>"],
    ["ordered list start", "3. x", '<ol start="3"><li>x</li></ol>'],
    ["ordered list from one", "1. x", "<ol><li>x</li></ol>"],
    ["code block with language", "```ts\nconst a = 1;\n```", '<span class="code-language">ts</span>'],
    ["code block without language", "    indented", '<span class="code-language">code</span>'],
    ["heading and emphasis", "## T *e* **s** `c`", "<h2>T <em>e</em> <strong>s</strong> <code>c</code></h2>"],
    ["hard break", "a  \nb", "<p>a<br/>b</p>"],
  ])("renders %s", (_name, source, expected) => {
    expect(html(source)).toContain(expected);
  });

  it.each([
    ["script", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"],
    [
      "inline HTML with a handler",
      'hi <img src=x onerror="alert(2)"> <b>bold</b>',
      "hi &lt;img src=x onerror=&quot;alert(2)&quot;&gt; &lt;b&gt;bold&lt;/b&gt;",
    ],
    ["javascript link", "[click](javascript:alert(1))", '<span class="dropped-link">click</span>'],
    ["entity-hidden javascript link", "[click](&#106;avascript:alert(1))", '<span class="dropped-link">click</span>'],
    ["data link", "[d](data:text/html,hi)", '<span class="dropped-link">d</span>'],
    ["file link", "[f](file:///etc/passwd)", '<span class="dropped-link">f</span>'],
    ["image", "![a *pic*](https://example.org/p.png)", '<span class="image-alt">[a pic]</span>'],
    ["fragment link", "[part](#part)", '<a href="#part"'],
    ["mail link", "[m](mailto:a@example.org)", '<a href="mailto:a@example.org"'],
  ])("keeps %s inert", (_name, source, expected) => {
    const out = html(source);
    expect(out).toContain(expected);
    expect(out).not.toMatch(/<(script|img|b|iframe)[\s>]|javascript:|data:|file:/);
  });
});
