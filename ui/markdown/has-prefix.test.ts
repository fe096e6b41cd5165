import { describe, expect, it } from "vitest";
import { hasPrefix } from "./has-prefix";

describe("hasPrefix", () => {
  it.each([
    ["abc", "", true],
    ["abc", "ab", true],
    ["abc", "abc", true],
    ["abc", "abcd", false],
    ["abc", "b", false],
    ["abc", "abd", false],
    ["", "", true],
    ["", "a", false],
    ["žluť", "žl", true],
  ])("%j begins with %j: %s", (text, prefix, expected) => {
    expect(hasPrefix(text, prefix)).toBe(expected);
    expect(hasPrefix(text, prefix)).toBe(text.startsWith(prefix));
  });
});
