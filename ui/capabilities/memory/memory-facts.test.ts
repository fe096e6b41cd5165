import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import { factText, forgetFact, memoryFacts, withoutFact } from "./memory-facts";

describe("one remembered fact", () => {
  it.each([
    ["", []],
    ["- tea\n", ["- tea"]],
    ["- tea\n\n  \n- lives in Lyon", ["- tea", "- lives in Lyon"]],
    ["written by hand\n- tea\n", ["written by hand", "- tea"]],
  ])("lists the lines of %j", (text, lines) => {
    expect(memoryFacts(text)).toEqual(lines);
  });

  it.each([
    ["- Prefers metric units", "Prefers metric units"],
    ["  -  spaced", "spaced"],
    ["-no space after the dash", "-no space after the dash"],
  ])("reads %j as %j", (line, text) => {
    expect(factText(line)).toBe(text);
  });

  it.each([
    ["the last line", "- a\n- b\n", "- b", "- a\n"],
    ["the first line", "- a\n- b\n", "- a", "- b\n"],
    ["the only line", "- a\n", "- a", ""],
    ["one of two the same", "- a\n- a\n", "- a", "- a\n"],
    ["a line in a text without a final line feed", "- a\n- b", "- b", "- a"],
    ["nothing when no line matches", "- a\n", "- b", "- a\n"],
    ["nothing for a blank line", "- a\n\n- b\n", "", "- a\n\n- b\n"],
  ])("removes %s", (_what, text, line, left) => {
    expect(withoutFact(text, line)).toBe(left);
  });

  it("reads the memory again, so a fact remembered since the screen read it stays", async () => {
    let stored = "- a\n- b\n- added meanwhile\n";
    const fake = new FakeBridge()
      .handle("memory_read", () => stored)
      .handle("memory_write", ({ content }) => {
        stored = content;
        return null;
      });
    await expect(forgetFact(fake.bridge, "- b")).resolves.toBe("- a\n- added meanwhile\n");
    expect(stored).toBe("- a\n- added meanwhile\n");
    // Already gone: nothing is written.
    await expect(forgetFact(fake.bridge, "- b")).resolves.toBe(stored);
    expect(fake.callsOf("memory_write")).toHaveLength(1);
  });

  it("runs in the turn it is given, and passes a failure on without writing", async () => {
    const fake = new FakeBridge().fail("memory_read", "permission denied");
    const turns: string[] = [];
    const inTurn = async <T>(task: () => Promise<T>) => {
      turns.push("start");
      try {
        return await task();
      } finally {
        turns.push("end");
      }
    };
    await expect(forgetFact(fake.bridge, "- a", inTurn)).rejects.toThrow("permission denied");
    expect(turns).toEqual(["start", "end"]);
    expect(fake.callsOf("memory_write")).toEqual([]);
  });
});
