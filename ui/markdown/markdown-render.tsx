import type { Token } from "markdown-it";
import { Fragment, type ReactNode } from "react";
import { CodeBlock } from "./code-block";
import { parseMarkdown } from "./markdown-parser";
import { safeUrl } from "./safe-url";

// Only these tags, and the divs of TABLE_PARTS, are ever created; anything else keeps just its content.
const TAGS = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "em", "strong", "s"]);

// Tables are divs in the table display roles, not table elements: WebKitGTK kept several KB for
// every table of rows and cells, even once the table was removed (whatever its display), so
// reopening answers with tables grew the page without bound. The roles keep what assistive
// technology announces.
const TABLE_PARTS = new Map([
  ["table", { className: "md-table", role: "table" }],
  ["thead", { className: "md-thead", role: "rowgroup" }],
  ["tbody", { className: "md-tbody", role: "rowgroup" }],
  ["tr", { className: "md-tr", role: "row" }],
  ["th", { className: "md-th", role: "columnheader" }],
  ["td", { className: "md-td", role: "cell" }],
]);
const ALIGN = /^text-align:(left|center|right)$/;

// An attribute's text; "" when the token has none, so an absent "start" is no number.
function attr(token: Token, name: string): string {
  return String(token.attrs?.find(([key]) => key === name)?.[1] ?? "");
}

function plainText(tokens: Token[] | null): string {
  return (tokens ?? []).map((t) => (t.children ? plainText(t.children) : t.content)).join("");
}

function element(open: Token, children: ReactNode[], key: number): ReactNode {
  // Paragraphs of tight list items are not shown as paragraphs.
  if (open.hidden) return <Fragment key={key}>{children}</Fragment>;
  if (open.tag === "a") {
    const href = safeUrl(attr(open, "href"));
    // A link whose address was refused stays as its words, so it cannot open anything.
    if (!href)
      return (
        <span key={key} className="dropped-link">
          {children}
        </span>
      );
    return (
      <a key={key} href={href} target="_blank" rel="noreferrer noopener">
        {children}
      </a>
    );
  }
  const part = TABLE_PARTS.get(open.tag);
  if (!part && !TAGS.has(open.tag)) return <Fragment key={key}>{children}</Fragment>;
  const Tag = (part ? "div" : open.tag) as "p";
  const props: Record<string, unknown> = part ? { ...part } : {};
  const start = Number(attr(open, "start") || Number.NaN);
  if (open.tag === "ol" && Number.isInteger(start)) props.start = start;
  const align = ALIGN.exec(attr(open, "style"))?.[1];
  if (align) props.style = { textAlign: align };
  if (open.tag === "li" && open.meta?.task) props.className = "task-list-item";
  return (
    <Tag key={key} {...props}>
      {children}
    </Tag>
  );
}

function leaf(token: Token, key: number): ReactNode {
  switch (token.type) {
    case "text":
      return token.content;
    case "inline":
      return <Fragment key={key}>{renderMarkdownTokens(token.children ?? [])}</Fragment>;
    case "softbreak":
      return "\n";
    case "hardbreak":
      return <br key={key} />;
    case "code_inline":
      return <code key={key}>{token.content}</code>;
    case "fence":
    case "code_block":
      return (
        <CodeBlock
          key={key}
          language={token.info.trim().split(/\s+/)[0] ?? ""}
          code={token.content.replace(/\n$/, "")}
        />
      );
    case "image": {
      // Answers load nothing: an image is shown as its description.
      const alt = plainText(token.children);
      return alt ? (
        <span key={key} className="image-alt">
          [{alt}]
        </span>
      ) : null;
    }
    case "hr":
      return <hr key={key} />;
    case "task_checkbox":
      return <input key={key} type="checkbox" disabled checked={token.meta?.checked === true} />;
    default:
      // Anything else, raw HTML included, is shown as the text it is.
      return token.content || null;
  }
}

/** Tokens from parseMarkdown as React elements, as renderMarkdown gives them. */
export function renderMarkdownTokens(tokens: Token[]): ReactNode[] {
  const stack: { open: Token | null; children: ReactNode[] }[] = [{ open: null, children: [] }];
  for (const token of tokens) {
    const top = stack[stack.length - 1]!;
    if (token.nesting === 1) {
      stack.push({ open: token, children: [] });
    } else if (token.nesting === -1) {
      if (stack.length === 1) continue;
      stack.pop();
      const parent = stack[stack.length - 1]!;
      parent.children.push(element(top.open!, top.children, parent.children.length));
    } else {
      top.children.push(leaf(token, top.children.length));
    }
  }
  // An element left open (not produced by the parser, but cheap to allow) keeps its content.
  while (stack.length > 1) {
    const top = stack.pop()!;
    const parent = stack[stack.length - 1]!;
    parent.children.push(element(top.open!, top.children, parent.children.length));
  }
  return stack[0]!.children;
}

/** GitHub-flavoured Markdown as React elements: no raw HTML, no loaded images, only web and mail links. */
export function renderMarkdown(source: string): ReactNode[] {
  return renderMarkdownTokens(parseMarkdown(source));
}
