import { describe, expect, it } from "vitest";
import { paletteScore, rankCommands } from "./palette-score";

describe("paletteScore", () => {
  it.each([
    ["nc", "New chat Chat", 6],
    ["nc", "Clear memory Memory", null],
    ["new", "New chat Chat", 3 + 3 + 3],
    ["n c", "New chat Chat", 6],
    ["ch", "New chat Chat", 3 + 3],
    ["xz", "New chat Chat", null],
    // Each find starts after the previous one, so order matters.
    ["cn", "New chat Chat", null],
    ["wa", "New chat Chat", 1 + 1],
  ])("%s against %s", (query, text, score) => {
    expect(paletteScore(query, text)).toBe(score);
  });
});

describe("rankCommands", () => {
  const commands = [
    { label: "Open Memory & Schedules settings", group: "Settings" },
    { label: "Clear memory", group: "Memory" },
    { label: "New chat", group: "Chat" },
  ];
  it("lists everything in order for a blank query", () => {
    expect(rankCommands(commands, "   ")).toEqual(commands);
  });
  it("sorts by score and keeps ties in list order", () => {
    expect(rankCommands(commands, " MEMORY ").map((c) => c.label)).toEqual([
      "Open Memory & Schedules settings",
      "Clear memory",
    ]);
    expect(rankCommands(commands, "nc").map((c) => c.label)).toEqual(["New chat", "Open Memory & Schedules settings"]);
  });
});
