import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { Schedule } from "../../bridge";
import { clearMemory, memoryShown } from "../memory";
import { removeScheduledTask } from "./remove-scheduled-task";
import { scheduleTiming } from "./schedule-timing";

const format = (ms: number) => `T${ms}`;

describe("the settings screen's tasks and memory", () => {
  it.each([
    [{ id: "a", prompt: "p", everyMinutes: 15, lastRunMs: 3 }, "Every 15 min"],
    [{ id: "a", prompt: "p", atMs: 99 }, "Once at T99"],
    [{ id: "a", prompt: "p" }, "-"],
  ])("times %j", (schedule, text) => {
    expect(scheduleTiming(schedule, format)).toBe(text);
  });

  it("takes a removed task off the list at once, even when the back end fails", async () => {
    const fake = new FakeBridge();
    const held = fake.hold("schedules_remove");
    let shown: Schedule[] = [
      { id: "a", prompt: "x", atMs: 1 },
      { id: "b", prompt: "y", everyMinutes: 5 },
    ];
    const removing = removeScheduledTask(fake.bridge, "a", (update) => (shown = update(shown)));
    expect(shown.map((s) => s.id)).toEqual(["b"]);
    held.reject(new Error("disk full"));
    await expect(removing).resolves.toBeUndefined();
    expect(fake.callsOf("schedules_remove")).toEqual([{ id: "a" }]);
    expect(shown.map((s) => s.id)).toEqual(["b"]);
  });

  it.each([
    ["", "Nothing remembered yet."],
    [" \n\n", "Nothing remembered yet."],
    ["- likes tea\n", "- likes tea\n"],
  ])("shows memory %j", (text, shown) => {
    expect(memoryShown(text)).toBe(shown);
  });

  it("clears memory by writing the empty text and ignores a failure", async () => {
    const fake = new FakeBridge();
    await clearMemory(fake.bridge);
    fake.fail("memory_write", "read-only");
    await expect(clearMemory(fake.bridge)).resolves.toBeUndefined();
    expect(fake.callsOf("memory_write")).toEqual([{ content: "" }, { content: "" }]);
  });
});
