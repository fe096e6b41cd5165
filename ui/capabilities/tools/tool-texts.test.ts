import { describe, expect, it } from "vitest";
import { approvalNote, hintsText } from "./approval-note";
import { builtinToolSpecs } from "./builtin-tool-specs";
import { connectorToolSpecs } from "./connector-tool-specs";
import { formatDuration } from "./format-duration";
import { stepLabel } from "./step-label";
import { needsApproval, toolDisplayName } from "./tool-names";

describe("tool descriptions", () => {
  it("offers the six built-ins in order with their required arguments", () => {
    expect(builtinToolSpecs.map((s) => [s.function.name, s.function.parameters.required])).toEqual([
      ["calculate", ["expression"]],
      ["get_datetime", undefined],
      ["remember", ["fact"]],
      ["schedule_task", ["prompt"]],
      ["list_scheduled_tasks", undefined],
      ["cancel_scheduled_task", ["id"]],
    ]);
    expect(builtinToolSpecs[3]?.function).toMatchObject({
      description:
        'Schedule Tolva to do something later or repeatedly, e.g. "remind me in 20 minutes to stretch". Provide exactly one of inMinutes, atIso, or everyMinutes.',
      parameters: {
        type: "object",
        properties: {
          prompt: { type: "string", description: "What Tolva should do when the schedule fires." },
          inMinutes: { type: "number", description: "Run once, this many minutes from now." },
          atIso: { type: "string", description: "Run once at this ISO 8601 date-time." },
          everyMinutes: { type: "number", description: "Run repeatedly, every this many minutes." },
        },
      },
    });
    expect(builtinToolSpecs[4]?.function.parameters).toEqual({ type: "object", properties: {} });
  });

  it("describes connector tools", () => {
    const schema = { type: "object", properties: { path: { type: "string" } }, required: ["path"] };
    expect(
      connectorToolSpecs([
        { server: "files", name: "read_file", description: "Read a file", inputSchema: schema },
        { server: "mem", name: "open_nodes", description: null, inputSchema: null },
        { server: "mem", name: null, description: "nameless", inputSchema: {} },
      ]),
    ).toEqual([
      {
        type: "function",
        function: { name: "files__read_file", description: "[files] Read a file", parameters: schema },
      },
      {
        type: "function",
        function: {
          name: "mem__open_nodes",
          description: "open_nodes",
          parameters: { type: "object", properties: {} },
        },
      },
    ]);
  });
});

describe("tool names", () => {
  it.each([
    ["calculate", false, "calculate"],
    ["get_datetime", false, "get_datetime"],
    ["list_scheduled_tasks", false, "list_scheduled_tasks"],
    ["remember", true, "remember"],
    ["schedule_task", true, "schedule_task"],
    ["cancel_scheduled_task", true, "cancel_scheduled_task"],
    ["files__read_file", true, "files · read_file"],
    ["a__b__c", true, "a · b__c"],
    ["made_up", true, "made_up"],
  ])("%s", (name, approval, shown) => {
    expect(needsApproval(name)).toBe(approval);
    expect(toolDisplayName(name)).toBe(shown);
  });
});

describe("stepLabel", () => {
  const long = "x".repeat(81);
  it.each([
    ["calculate", { expression: "1+1" }, "1+1"],
    ["calculate", {}, ""],
    ["get_datetime", {}, "your timezone"],
    ["get_datetime", { timezone: "Asia/Tokyo" }, "Asia/Tokyo"],
    ["remember", { fact: "likes tea" }, "likes tea"],
    ["schedule_task", { prompt: "stretch", everyMinutes: 5 }, "stretch"],
    ["list_scheduled_tasks", {}, "All scheduled tasks"],
    ["cancel_scheduled_task", { id: 42 }, "42"],
    ["files__read_file", { path: "/tmp/a" }, "/tmp/a"],
    ["files__read_file", { blank: "  ", list: [1], path: long }, `path: ${"x".repeat(80)}…`],
    ["files__read_file", { path: "x".repeat(80) }, "x".repeat(80)],
    ["files__head", { options: {}, lines: 10 }, "lines: 10"],
    ["files__head", { dry: false }, "dry: false"],
    ["files__list_allowed-dirs", { nested: { a: 1 } }, "list allowed dirs"],
    ["launch__rockets", {}, "rockets"],
    ["do__x__y", {}, "x y"],
    ["big_red-button", {}, "big red button"],
  ])("%s %j", (name, args, label) => {
    expect(stepLabel(name, args)).toBe(label);
  });
});

describe("approvalNote", () => {
  it.each([
    [
      "remember",
      {},
      "Writes a lasting fact to Tolva's memory on this Mac. It will be included in every future conversation.",
    ],
    ["schedule_task", { inMinutes: 5 }, "Creates a scheduled task that will make Tolva act on its own later."],
    [
      "schedule_task",
      { everyMinutes: 5 },
      "Creates a scheduled task that will make Tolva act on its own later, repeatedly.",
    ],
    ["schedule_task", { everyMinutes: null }, "Creates a scheduled task that will make Tolva act on its own later."],
    ["cancel_scheduled_task", {}, "Deletes a scheduled task. This cannot be undone."],
    [
      "files__write_file",
      {},
      'Runs a tool from your "files" connector, which can act outside Tolva - including changing files and data on this Mac. Tolva cannot tell what a connector does, so it asks every time.',
    ],
    ["launch", {}, "Tolva doesn't recognise this tool, so it assumes it changes something."],
  ])("%s %j", (name, args, note) => {
    expect(approvalNote(name, args)).toBe(note);
  });
});

describe("hintsText", () => {
  it.each([
    [undefined, ""],
    [{}, ""],
    [{ title: "Weather" }, ""],
    [{ readOnlyHint: true }, "The connector says this tool only reads; Tolva cannot check that, so it still asks."],
    // A tool that only reads makes no destructive claim either way.
    [
      { readOnlyHint: true, destructiveHint: true },
      "The connector says this tool only reads; Tolva cannot check that, so it still asks.",
    ],
    [
      { destructiveHint: true, openWorldHint: true },
      "The connector says this tool may delete or overwrite data and reaches outside services; Tolva cannot check that, so it still asks.",
    ],
    [
      { readOnlyHint: false, destructiveHint: false, idempotentHint: true, openWorldHint: false },
      "The connector says this tool only adds, never deletes, does the same when run twice and stays within its own data; Tolva cannot check that, so it still asks.",
    ],
  ])("%j", (hints, text) => {
    expect(hintsText(hints)).toBe(text);
  });

  it("is added to a connector tool's note, and only there", () => {
    expect(approvalNote("files__read", {}, { readOnlyHint: true })).toMatch(
      /asks every time\. The connector says this tool only reads;/,
    );
    expect(approvalNote("remember", {}, { readOnlyHint: true })).not.toContain("The connector says");
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "1ms"],
    [0.4, "1ms"],
    [999, "999ms"],
    [1000, "1.0s"],
    [1234, "1.2s"],
    [9940, "9.9s"],
    [9960, "10s"],
    [10000, "10s"],
    [65432, "65s"],
  ])("%d ms", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});
