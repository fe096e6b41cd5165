import { describe, expect, it } from "vitest";
import type { Activity, ToolStep } from "../../../conversation/store";
import { activityText, reasoningFoldLabel, stepSummary, stepTime } from "./turn-texts";

describe("the texts of a running turn", () => {
  it.each<[Activity, string]>([
    [{ activity: "thinking" }, "Thinking…"],
    [{ activity: "writing" }, "Writing…"],
    [{ activity: "tool", detail: "files__read_file" }, "Running files · read_file…"],
    [{ activity: "tool" }, "Running a tool…"],
    [{ activity: "approval", detail: "remember" }, "Waiting for your approval"],
  ])("say what the turn does: %o", (activity, text) => {
    expect(activityText(activity)).toBe(text);
  });

  it.each([
    [{ pending: true }, true, "Thinking…"],
    [{ pending: true, reasoningMs: 2500 }, false, "Thought for 2.5s"],
    [{ pending: false, reasoningMs: 300 }, true, "Thought for 300ms"],
    [{ pending: false }, false, "Thought about this"],
  ])("label the folded reasoning of %o (open %s)", (message, open, label) => {
    expect(reasoningFoldLabel(message, open)).toBe(label);
  });

  it.each<[Pick<ToolStep, "status" | "error" | "label" | "durationMs">, string, string]>([
    [{ status: "running", label: "stretch" }, "stretch", "running…"],
    [{ status: "done", label: "stretch", durationMs: 40 }, "stretch", "40ms"],
    [{ status: "denied", label: "stretch", durationMs: 5 }, "Denied - not run", "5ms"],
    [{ status: "failed", label: "x", error: "disk full\nat line 2" }, "disk full", ""],
    [{ status: "failed", label: "x", error: "" }, "Failed", ""],
  ])("sum up a step %o", (step, summary, time) => {
    expect(stepSummary(step)).toBe(summary);
    expect(stepTime(step)).toBe(time);
  });
});
