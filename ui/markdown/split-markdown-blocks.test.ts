import fc from "fast-check";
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
      for (let at = size; at < answer.length + size; at += size)
        blocks = extendMarkdownBlocks(blocks, answer.slice(0, at));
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
    // Longer than before but changed at its start: a check of the length alone would keep "A".
    expect(extendMarkdownBlocks(grown, "Z\n\nBB and more\n\n").finished).toEqual(["Z", "BB and more"]);
  });
});

describe("extendMarkdownBlocks on any text", () => {
  const markdownLine = fc.oneof(
    fc.constantFrom("", "  ", "```", "```js", "~~~", "~~~~", "   ```", "    ```", "- item", "# Title", "| a |", "text"),
    fc.string({ unit: "grapheme", maxLength: 12 }),
  );
  const markdownText = fc
    .tuple(fc.array(markdownLine, { maxLength: 30 }), fc.constantFrom("\n", "\r\n"))
    .map(([lines, end]) => lines.join(end));

  it("gives the same blocks fed in any pieces as all at once", () => {
    fc.assert(
      fc.property(markdownText, fc.array(fc.nat(), { maxLength: 20 }), (text, offsets) => {
        const cuts = [...new Set(offsets.map((o) => o % (text.length + 1)))].sort((a, b) => a - b);
        let blocks = null;
        for (const cut of [...cuts, text.length]) blocks = extendMarkdownBlocks(blocks, text.slice(0, cut));
        const whole = extendMarkdownBlocks(null, text);
        expect(blocks?.finished).toEqual(whole.finished);
        // Each block's start is where its text is, so the text from one on is what follows it.
        expect(blocks?.starts).toEqual(whole.starts);
        whole.finished.forEach((block, i) => expect(text.startsWith(block, whole.starts[i])).toBe(true));
        expect(blocks?.tailStart).toBe(whole.tailStart);
        expect(blocks && openBlock(blocks)).toBe(openBlock(whole));
      }),
    );
  });

  it("loses no text: the blocks are the text's non-blank lines in order", () => {
    fc.assert(
      fc.property(markdownText, (text) => {
        const blocks = extendMarkdownBlocks(null, text);
        const kept = [...blocks.finished, openBlock(blocks)].join("\n");
        const nonBlank = (t: string) => t.split("\n").filter((line) => line.trim() !== "");
        expect(nonBlank(kept)).toEqual(nonBlank(text));
      }),
    );
  });
});
