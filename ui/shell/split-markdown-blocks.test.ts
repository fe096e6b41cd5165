import { describe, expect, it } from "vitest";
import { splitMarkdownBlocks } from "./split-markdown-blocks";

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
