import { describe, expect, it } from "vitest";
import { parseMarkdown } from "./markdown-parser";
import { addsPlainText } from "./plain-continuation";

describe("addsPlainText", () => {
  it.each([
    ["words added to a paragraph", "Some words", " and more", true],
    ["words after finished emphasis", "Some **bold** text", " goes on", true],
    ["words inside emphasis not yet closed", "Some **bold", " still", true],
    ["a list item growing", "- one\n- tw", "o", true],
    ["a heading growing", "# Pla", "n", true],
    ["a table cell growing", "| a | b |\n|---|---|\n| 1 | 2", "3", true],
    ["emphasis closing", "Some **bold", "**", false],
    ["a new line in the paragraph", "Some words", "\nmore", false],
    ["an escaped character", "Some words", " \\*", false],
    ["an entity", "Some words", " &amp;", false],
    ["an address becoming a link", "see https://example", ".org", false],
    ["inline code", "Some `co", "de`", false],
    ["a list starting", "Some words", "\n- a", false],
    ["code in a fence", "```\nconst a", " = 1;", false],
    ["a paragraph after a fence", "```\nx\n```\nSome", " words", true],
    ["a fence after a paragraph", "Some\n```\nx", "y", false],
    ["nothing added", "Some words", "", false],
  ])("%s", (_name, shown, added, expected) => {
    expect(addsPlainText(parseMarkdown(shown), parseMarkdown(shown + added), added)).toBe(expected);
  });

  it("is false when the earlier text changed, even if the end grew by the same", () => {
    expect(addsPlainText(parseMarkdown("Some words"), parseMarkdown("Same words more"), " more")).toBe(false);
  });
});
