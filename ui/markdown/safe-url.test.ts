import { describe, expect, it } from "vitest";
import { safeUrl } from "./safe-url";

describe("safeUrl", () => {
  it.each([
    ["https://example.org/a?b=1", "https://example.org/a?b=1"],
    ["http://127.0.0.1:8080/", "http://127.0.0.1:8080/"],
    ["mailto:me@example.org", "mailto:me@example.org"],
    ["#section", "#section"],
    ["javascript:alert(1)", ""],
    [" JaVaScRiPt:alert(1)", ""],
    ["java\tscript:alert(1)", ""],
    ["data:text/html,<b>x</b>", ""],
    ["file:///etc/passwd", ""],
    ["tolva://app/index.html", ""],
    ["relative/path", ""],
  ])("%s", (url, expected) => {
    expect(safeUrl(url)).toBe(expected);
  });
});
