import { describe, expect, it } from "vitest";
import { buildSystemPrompt, usableLocale } from "./build-system-prompt";
import { makeTitle } from "../store";
import { splitThinking, stripThinking } from "./split-thinking";
import { trimMemory } from "./trim-memory";

describe("makeTitle", () => {
  it.each<[string, string]>([
    ["a".repeat(60), "a".repeat(42) + "…"],
    ["a".repeat(42), "a".repeat(42)],
    ["  plan \n\n my   trip\t now ", "plan my trip now"],
    ["", ""],
  ])("%j -> %j", (text, title) => {
    expect(makeTitle(text)).toBe(title);
  });
});

describe("trimMemory", () => {
  it("keeps the newest whole lines within 4000 characters", () => {
    const lines = Array.from({ length: 50 }, (_, i) => String(i).padStart(2, "0") + "x".repeat(97));
    const memory = lines.join("\n"); // 50 lines of 99 characters
    expect(memory.length).toBe(4999);
    expect(trimMemory(memory)).toBe(lines.slice(10).join("\n"));
  });

  it("keeps the last 4000 characters of one long line", () => {
    const line = "a".repeat(1000) + "b".repeat(4000);
    expect(trimMemory(line)).toBe("b".repeat(4000));
  });

  it("trims and leaves short memories whole", () => {
    expect(trimMemory("  - likes tea\n\n")).toBe("- likes tea");
  });
});

describe("splitThinking", () => {
  it.each([
    ["plain answer", { reasoning: "", answer: "plain answer", closed: false }],
    ["<think> hmm", { reasoning: "hmm", answer: "", closed: false }],
    ["<think> hmm </think>\n\n Answer ", { reasoning: "hmm", answer: "Answer ", closed: true }],
    ["<think>x</think>", { reasoning: "x", answer: "", closed: true }],
    [" <think>x</think>y", { reasoning: "", answer: " <think>x</think>y", closed: false }],
    ["<think>a</think>b</think>c", { reasoning: "a", answer: "b</think>c", closed: true }],
  ])("%j", (text, expected) => {
    expect(splitThinking(text)).toEqual(expected);
  });

  it.each<[string, string]>([
    ["plain", "plain"],
    ["<think>open", ""],
    ["<think>x</think>  ok", "ok"],
    [" <think>x</think>", " <think>x</think>"],
  ])("stripThinking %j", (text, expected) => {
    expect(stripThinking(text)).toBe(expected);
  });
});

describe("buildSystemPrompt", () => {
  const setting = { now: new Date(Date.UTC(2026, 2, 7, 21, 5)), locale: "en-GB", timeZone: "Asia/Tokyo" };

  it("says where the words go, when it is, and whether tools exist", () => {
    const local = buildSystemPrompt({ toolsAvailable: true, remoteExecution: false }, setting).split("\n");
    // Punctuation of the long date varies between ICU versions; its parts do not.
    expect(local[2]).toMatch(/^Current date: Sunday,? 8 March 2026$/);
    local[2] = "Current date: …";
    expect(local).toEqual([
      "You are Tolva, a helpful, concise AI assistant running locally on the user's Mac. The user's words never leave their device for this conversation.",
      "",
      "Current date: …",
      "Current time: 06:05 (Asia/Tokyo)",
      "User locale: en-GB",
      "",
      "Answer directly and clearly. Use markdown when it helps (lists, bold, code blocks). If you are not confident about a fact - especially recent events - say so plainly rather than guessing.",
      "You have tools available. Use them whenever they make your answer more accurate (e.g. use the calculator for any non-trivial arithmetic instead of computing in your head).",
    ]);
  });

  it("has the routing note and no tool line when asked", () => {
    const remote = buildSystemPrompt({ toolsAvailable: false, remoteExecution: true }, setting).split("\n");
    expect(remote[0]).toBe(
      "You are Tolva, a helpful, concise AI assistant running locally on the user's Mac. This request is routed per the user's policy and may be processed on a Tolva network peer or an account the user connected.",
    );
    expect(remote).toHaveLength(7);
  });
});

describe("usableLocale", () => {
  it.each([
    ["de-CH", "de-CH"],
    ["en-US", "en-US"],
    ["C", "en-GB"],
    ["en_US.UTF-8", "en-GB"],
    ["", "en-GB"],
    [undefined, "en-GB"],
  ])("%s gives %s", (given, expected) => {
    expect(usableLocale(given)).toBe(expected);
  });
});
