import { describe, expect, it } from "vitest";
import type { Schedule } from "../../bridge";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import {
  editedSchedule,
  localDateTimeValue,
  parseLocalDateTime,
  replaceScheduledTask,
  scheduleDraft,
} from "./schedule-edit";

const NOW = new Date(2027, 0, 2, 9, 30).getTime();
const HOUR = 3_600_000;
const repeating: Schedule = { id: "r", prompt: "stretch", everyMinutes: 20, lastRunMs: NOW - 5 * 60_000 };
const oneOff: Schedule = { id: "o", prompt: "call mum", atMs: NOW + 2 * HOUR };

describe("editing a scheduled task", () => {
  it("round-trips a local time through the date-and-time field, and refuses days that do not exist", () => {
    expect(localDateTimeValue(NOW)).toBe("2027-01-02T09:30");
    expect(parseLocalDateTime("2027-01-02T09:30")).toBe(NOW);
    for (const bad of ["", "2027-02-31T10:00", "2027-01-02 09:30", "2027-13-01T00:00", "tomorrow"])
      expect(parseLocalDateTime(bad)).toBeNull();
  });

  it.each([
    ["a repeating task", repeating, { prompt: "stretch", kind: "every", minutes: "20" }],
    [
      "a one-off task",
      oneOff,
      { prompt: "call mum", kind: "once", minutes: "60", at: localDateTimeValue(NOW + 2 * HOUR) },
    ],
    ["a task with no timing", { id: "x", prompt: "?" }, { kind: "once", at: localDateTimeValue(NOW + HOUR) }],
  ])("fills the form for %s", (_what, schedule, draft) => {
    expect(scheduleDraft(schedule, NOW)).toMatchObject(draft);
  });

  const ok = (original: Schedule, change: object) =>
    editedSchedule(original, { ...scheduleDraft(original, NOW), ...change }, { now: NOW, newId: "new" });

  it.each([
    [
      "a new prompt, trimmed, keeping when it last ran",
      repeating,
      { prompt: "  walk  " },
      { id: "new", prompt: "walk", everyMinutes: 20, lastRunMs: repeating.lastRunMs },
    ],
    [
      "a new interval",
      repeating,
      { minutes: " 45 " },
      { id: "new", prompt: "stretch", everyMinutes: 45, lastRunMs: repeating.lastRunMs },
    ],
    [
      "a one-off made repeating, counting from now",
      oneOff,
      { kind: "every", minutes: "60" },
      { id: "new", prompt: "call mum", everyMinutes: 60, lastRunMs: NOW },
    ],
    [
      "a repeating task made one-off",
      repeating,
      { kind: "once", at: "2027-01-03T08:00" },
      { id: "new", prompt: "stretch", atMs: new Date(2027, 0, 3, 8, 0).getTime() },
    ],
  ])("stores %s", (_what, original, change, schedule) => {
    expect(ok(original, change)).toEqual({ schedule });
  });

  it.each([
    ["an empty prompt", repeating, { prompt: "  " }, "Say what Tolva should do."],
    ["no minutes", repeating, { minutes: "" }, "whole number"],
    ["minutes of 0", repeating, { minutes: "0" }, "whole number"],
    ["fractional minutes", repeating, { minutes: "1.5" }, "whole number"],
    ["more than a year of minutes", repeating, { minutes: "525601" }, "whole number"],
    ["no date", oneOff, { at: "" }, "Give the date and time of the run."],
    ["a time gone by", oneOff, { at: localDateTimeValue(NOW) }, "Pick a time that is still to come."],
  ])("refuses %s", (_what, original, change, error) => {
    const result = ok(original, change);
    expect("error" in result && result.error).toContain(error);
  });

  function backEnd(stored: Schedule[]) {
    const fake = new FakeBridge()
      .handle("schedules_add", ({ schedule }) => {
        stored.push(schedule);
        return null;
      })
      .handle("schedules_remove", ({ id }) => {
        stored.splice(0, stored.length, ...stored.filter((s) => s.id !== id));
        return null;
      });
    return fake;
  }

  it("stores the edit before removing the original, and shows it in the original's place", async () => {
    const stored = [repeating, oneOff];
    const fake = backEnd(stored);
    let shown = [...stored];
    const edited = { ...repeating, id: "new", prompt: "walk" };
    await replaceScheduledTask(fake.bridge, repeating, edited, (update) => (shown = update(shown)));
    expect(fake.calls.map((c) => c.command)).toEqual(["schedules_add", "schedules_remove"]);
    expect(stored.map((s) => s.id)).toEqual(["o", "new"]);
    expect(shown.map((s) => s.prompt)).toEqual(["walk", "call mum"]);
  });

  it.each([
    ["storing the edit fails: nothing changes", "schedules_add", ["r", "o"], ["r", "o"]],
    ["removing the original fails: both are kept and shown", "schedules_remove", ["r", "o", "new"], ["r", "o", "new"]],
  ])("when %s", async (_what, failing, storedIds, shownIds) => {
    const stored = [repeating, oneOff];
    const fake = backEnd(stored);
    if (failing === "schedules_add") fake.fail("schedules_add", "disk full");
    else fake.fail("schedules_remove", "disk full");
    let shown = [...stored];
    const edited = { ...repeating, id: "new" };
    await expect(replaceScheduledTask(fake.bridge, repeating, edited, (u) => (shown = u(shown)))).rejects.toThrow(
      "disk full",
    );
    expect(stored.map((s) => s.id)).toEqual(storedIds);
    expect(shown.map((s) => s.id)).toEqual(shownIds);
  });
});
