import { describe, expect, it } from "vitest";
import { foldCase, hasEveryTerm, matchSpans, searchTerms, snippet } from "./search-text";

const marked = (parts: { text: string; match: boolean }[]) =>
  parts.map((p) => (p.match ? `[${p.text}]` : p.text)).join("");

describe("search text", () => {
  it.each([
    ["  Ledger   TOTAL ", ["ledger", "total"]],
    ["a b a", ["a", "b"]],
    ["   ", []],
    ["tab\tand\nline", ["line", "tab", "and"]],
  ])("reads the words of %j", (query, terms) => {
    expect(searchTerms(query)).toEqual(terms);
  });

  it("keeps offsets when a lower case is longer than its letter", () => {
    const text = "İstanbul trip";
    const folded = foldCase(text);
    expect(folded.length).toBe(text.length);
    expect(marked(snippet(text, folded, ["trip"]))).toBe("İstanbul [trip]");
  });

  it.each([
    ["every word must occur", "The Ledger total is due", ["ledger", "total"], true],
    ["one missing word fails", "The Ledger is due", ["ledger", "total"], false],
    ["no words match nothing", "anything", [], false],
  ])("%s", (_, text, terms, expected) => {
    expect(hasEveryTerm(foldCase(text), terms)).toBe(expected);
  });

  it("marks overlapping words once, the longer first", () => {
    expect(matchSpans("banana band", ["band", "ban"])).toEqual([
      [0, 3],
      [7, 11],
    ]);
  });

  it.each([
    ["marks every occurrence", "Tea, then more tea.", ["tea"], "[Tea], then more [tea]."],
    ["folds white space runs", "first\n\n  second line", ["second"], "first [second] line"],
  ])("%s", (_, text, terms, expected) => {
    expect(marked(snippet(text, foldCase(text), terms))).toBe(expected);
  });

  it("cuts a long text around its first match, with ellipses where text was left out", () => {
    const text = `${"a ".repeat(200)}needle${" b".repeat(200)}`;
    const shown = marked(snippet(text, foldCase(text), ["needle"], 60));
    expect(shown.startsWith("…")).toBe(true);
    expect(shown.endsWith("…")).toBe(true);
    expect(shown).toContain("[needle]");
    expect(shown.length).toBeLessThanOrEqual(64);
  });
});
