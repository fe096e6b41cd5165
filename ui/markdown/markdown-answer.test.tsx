// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FINISHED_BLOCKS_INTERVAL_MS, MarkdownAnswer, TAIL_PARSE_INTERVAL_MS } from "./markdown-answer";
import { TIMER_LATE_MS } from "./use-throttled-value";
import { parseMarkdown } from "./markdown-parser";

vi.mock("./markdown-parser", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./markdown-parser")>();
  return { ...actual, parseMarkdown: vi.fn(actual.parseMarkdown) };
});

// An interval and its timer's lateness: by then its newest text is shown, with no new piece.
const INTERVAL_ENDED_MS = TAIL_PARSE_INTERVAL_MS + TIMER_LATE_MS;

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const answer =
  "# Plan\n\nSome *text*\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- one\n- two\n\nDone.";

describe("MarkdownAnswer", () => {
  let container: HTMLDivElement;
  let root: ReturnType<typeof createRoot>;
  beforeEach(() => {
    vi.useFakeTimers();
    container = document.createElement("div");
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
  });

  function rendered(text: string): string {
    const element = document.createElement("div");
    const fresh = createRoot(element);
    act(() => fresh.render(<MarkdownAnswer text={text} />));
    const html = element.innerHTML;
    act(() => fresh.unmount());
    return html;
  }

  it("ends a streamed answer exactly as the whole answer renders, never showing a block twice", () => {
    for (let at = 3; at < answer.length; at += 3) {
      act(() => root.render(<MarkdownAnswer text={answer.slice(0, at)} streaming />));
      act(() => vi.advanceTimersByTime(TAIL_PARSE_INTERVAL_MS / 3));
      const headings = container.querySelectorAll("h1").length;
      expect(headings, `after ${at} characters`).toBeLessThanOrEqual(1);
      expect(container.querySelectorAll("[role=table]").length).toBeLessThanOrEqual(1);
    }
    act(() => root.render(<MarkdownAnswer text={answer} />));
    expect(container.innerHTML).toBe(rendered(answer));
  });

  it("keeps a block's nodes and tokens when the streamed block finishes", () => {
    const parse = vi.mocked(parseMarkdown);
    let text = "A table:\n\n| a | b |\n|---|---|\n| 1 | 2 |";
    act(() => root.render(<MarkdownAnswer text={text} streaming />));
    act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
    const table = container.querySelector("[role=table]");
    expect(table).not.toBeNull();
    parse.mockClear();
    text += "\n\nAfter";
    act(() => root.render(<MarkdownAnswer text={text} streaming />));
    act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
    // The table is the same element, and only the new paragraph was parsed.
    expect(container.querySelector("[role=table]")).toBe(table);
    expect(parse.mock.calls.map(([source]) => source)).toEqual(["After"]);
    act(() => root.render(<MarkdownAnswer text={text} />));
    expect(container.innerHTML).toBe(rendered(text));
  });

  it("shows every piece at once as text, and parses the open block at most once per interval", () => {
    const shown = () => container.querySelector(".markdown")!.textContent;
    let text = "# Plan\n\nSome *text*";
    act(() => root.render(<MarkdownAnswer text={text} streaming />));
    act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
    expect(container.querySelector("p em")?.textContent).toBe("text");

    for (const piece of [" and **more", "** words", "\n- a list"]) {
      text += piece;
      act(() => root.render(<MarkdownAnswer text={text} streaming />));
    }
    // Within the interval the new text is there, unparsed, inside the paragraph it continues.
    expect(shown()).toBe("PlanSome text and **more** words\n- a list");
    expect(container.querySelector("p")!.textContent).toBe("Some text and **more** words\n- a list");
    expect(container.querySelector("strong")).toBeNull();

    act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
    expect(container.querySelector("strong")?.textContent).toBe("more");
    expect(container.querySelector("li")?.textContent).toBe("a list");
    expect(shown()).toBe("PlanSome text and more wordsa list");

    // A new block after a finished one stands apart, not inside the block before it.
    text += "\n\nNext";
    act(() => root.render(<MarkdownAnswer text={text} streaming />));
    expect(container.querySelector("li")?.textContent).toBe("a list");
    expect(shown()!.endsWith("Next")).toBe(true);

    act(() => root.render(<MarkdownAnswer text={text} />));
    expect(container.innerHTML).toBe(rendered(text));
  });

  it.each([
    ["short", 1_000, 3],
    // 20,000 characters wait 200 ms between parses.
    ["long", 20_000, 1],
  ])("parses a %s open block again less often the longer it is", (_name, length, parses) => {
    let text = "word ".repeat(length / 5);
    act(() => root.render(<MarkdownAnswer text={text} streaming />));
    act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
    const before = vi.mocked(parseMarkdown).mock.calls.length;
    for (let piece = 0; piece < 3; piece++) {
      text += "more ";
      act(() => root.render(<MarkdownAnswer text={text} streaming />));
      act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
    }
    expect(vi.mocked(parseMarkdown).mock.calls.length - before).toBe(parses);
    expect(container.textContent).toBe(text);
  });

  it.each([
    ["a paragraph's last space", "Some words ", "more", "p", "Some words more"],
    ["a code block's last line feed", "```js\nconst a = 1;\n", "const b", "code", "const a = 1;\nconst b"],
  ])(
    "shows the text after a parse that ended in %s apart from the block's last word",
    (_name, parsed, piece, css, shown) => {
      act(() => root.render(<MarkdownAnswer text={parsed.slice(0, 5)} streaming />));
      act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
      // Parsed at once, a whole interval after the last parse; the piece then waits for the next.
      act(() => root.render(<MarkdownAnswer text={parsed} streaming />));
      act(() => root.render(<MarkdownAnswer text={parsed + piece} streaming />));
      expect(container.querySelector(css)?.textContent).toBe(shown);
    },
  );

  it("only adds nodes while a paragraph grows as plain text, across parses", () => {
    let text = "Intro with **bold** and then";
    act(() => root.render(<MarkdownAnswer text={text} streaming />));
    act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
    const observer = new MutationObserver(() => {});
    observer.observe(container, { subtree: true, childList: true, characterData: true });
    // Several parse intervals of plain words: the shown nodes are never changed or taken away.
    for (let i = 0; i < 12; i++) {
      text += ` word${i}`;
      act(() => root.render(<MarkdownAnswer text={text} streaming />));
      act(() => vi.advanceTimersByTime(TAIL_PARSE_INTERVAL_MS / 3));
    }
    const records = observer.takeRecords();
    expect(records.length).toBe(12);
    for (const record of records) {
      expect(record.type).toBe("childList");
      expect(record.removedNodes.length).toBe(0);
      expect([...record.addedNodes].map((node) => node.nodeType)).toEqual([Node.TEXT_NODE]);
    }
    expect(container.querySelector("p")!.textContent).toBe(text.replace(/\*\*/g, ""));

    // Text that changes what is shown is parsed again, and the end is rendered as a whole answer.
    text += " **more**";
    act(() => root.render(<MarkdownAnswer text={text} streaming />));
    act(() => vi.advanceTimersByTime(INTERVAL_ENDED_MS));
    expect(container.querySelectorAll("strong").length).toBe(2);
    act(() => root.render(<MarkdownAnswer text={text} />));
    expect(container.innerHTML).toBe(rendered(text));
    observer.disconnect();
  });

  it("renders the blocks finished within an interval together at its end, as text until then", () => {
    const shown = () => container.querySelector(".markdown")!.textContent;
    const stream = (more: string) => {
      text += more;
      act(() => root.render(<MarkdownAnswer text={text} streaming />));
    };
    let text = "";
    stream("# One\n\n");
    // The first block after it renders at once, as no interval has begun; that begins one.
    stream("Two *x*\n\n");
    stream("Three");
    expect(container.querySelector("h1")?.textContent).toBe("One");
    expect(container.querySelector("em")?.textContent).toBe("x");
    stream(" **y**\n\nFour `z`\n\n");
    act(() => vi.advanceTimersByTime(10));
    stream("Five");
    // Finished within the interval: on screen, in order, as text.
    expect(container.querySelector("strong")).toBeNull();
    expect(container.querySelector("p code")).toBeNull();
    expect(shown()).toBe("OneTwo xThree **y**\n\nFour `z`\n\nFive");

    // At the interval's end both render in one go, with no new piece needed.
    act(() => vi.advanceTimersByTime(FINISHED_BLOCKS_INTERVAL_MS - 10 + TIMER_LATE_MS));
    expect(container.querySelector("strong")?.textContent).toBe("y");
    expect(container.querySelector("p code")?.textContent).toBe("z");
    expect(shown()).toBe("OneTwo xThree yFour zFive");

    // The open block was parsed then too; finished, it stays rendered, though the interval begun
    // by that render has not ended, and it is never shown twice.
    const five = [...container.querySelectorAll("p")].find((p) => p.textContent === "Five");
    expect(five).toBeDefined();
    stream(" *w*\n\nSix");
    expect(container.querySelectorAll("em")[1]?.textContent).toBe("w");
    expect(shown()).toBe("OneTwo xThree yFour zFive wSix");

    act(() => root.render(<MarkdownAnswer text={text} />));
    expect(container.innerHTML).toBe(rendered(text));
  });
});
