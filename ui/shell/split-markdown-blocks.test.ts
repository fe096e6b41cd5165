import { describe, expect, it } from "vitest";
import { extendMarkdownBlocks, openBlock } from "./split-markdown-blocks";

/** All blocks of a whole text at once, the open one last. */
function splitMarkdownBlocks(text: string): string[] {
  const blocks = extendMarkdownBlocks(null, text);
  const tail = openBlock(blocks);
  return tail === "" ? blocks.finished : [...blocks.finished, tail];
}

describe("splitMarkdownBlocks", () => {
  it("splits at blank lines", () => {
    expect(splitMarkdownBlocks("# Title\n\nOne\ntwo\n\n\n- a\n- b")).toEqual(["# Title", "One\ntwo", "- a\n- b"]);
  });
  it("keeps blank lines inside fenced code, also with tildes and longer fences", () => {
    const text = "```js\na\n\nb\n```\n\n~~~~\nx\n\n```\n~~~~\n\nafter";
    expect(splitMarkdownBlocks(text)).toEqual(["```js\na\n\nb\n```", "~~~~\nx\n\n```\n~~~~", "after"]);
  });
  it("keeps an unclosed fence open to the end while it streams", () => {
    expect(splitMarkdownBlocks("intro\n\n```py\nx = 1\n\n")).toEqual(["intro", "```py\nx = 1\n\n"]);
  });
  it("gives nothing for blank text", () => {
    expect(splitMarkdownBlocks("\n\n  \n")).toEqual([]);
  });
});

describe("extendMarkdownBlocks", () => {
  const answer = [
    "# Plan",
    "",
    "Some text",
    "  continued lazily",
    "",
    "```ts",
    "const a = 1;",
    "",
    "const b = 2;",
    "```",
    "",
    "| a | b |",
    "|---|---|",
    "| 1 | 2 |",
    "",
    "- one",
    "- two",
    "",
    "",
    "Done.",
  ].join("\n");

  it("gives the same blocks streamed in pieces of any size as cut from the whole text", () => {
    const whole = splitMarkdownBlocks(answer);
    for (const size of [1, 2, 3, 7, 40]) {
      let blocks = extendMarkdownBlocks(null, "");
      for (let at = size; at < answer.length + size; at += size) blocks = extendMarkdownBlocks(blocks, answer.slice(0, at));
      const tail = openBlock(blocks);
      expect([...blocks.finished, ...(tail ? [tail] : [])], `pieces of ${size}`).toEqual(whole);
    }
  });

  it("does not finish a block on a blank-looking last line that may still grow", () => {
    const early = extendMarkdownBlocks(null, "Some text\n  ");
    expect(early.finished).toEqual([]);
    const later = extendMarkdownBlocks(early, "Some text\n  continued\n\nnext");
    expect(later.finished).toEqual(["Some text\n  continued"]);
    expect(openBlock(later)).toBe("next");
  });

  it("keeps the finished array while the open block grows, and starts again when the text is replaced", () => {
    const first = extendMarkdownBlocks(null, "A\n\nB");
    const grown = extendMarkdownBlocks(first, "A\n\nBB");
    expect(grown.finished).toBe(first.finished);
    expect(extendMarkdownBlocks(grown, "X\n\nY").finished).toEqual(["X"]);
  });
});
