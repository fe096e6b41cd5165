import { describe, expect, it } from "vitest";
import type { Activity, ToolStep } from "../../conversation/store";
import { closeOpenSteps } from "../../conversation/turn";
import type { ToolExecutor } from "../../conversation/clients";
import type { McpToolDescription } from "../../bridge";
import { DENIAL_TEXT, ToolApprovals } from "./tool-approvals";

/** One turn's view of the approval step: its steps and activities, as the turn records them. */
function turn(approvals: ToolApprovals, executor: ToolExecutor, connectorTools: McpToolDescription[] = []) {
  const steps: ToolStep[] = [];
  const activities: Array<Activity | null> = [];
  const execute = approvals.withApproval(
    executor,
    {
      addStep: (step) => steps.push({ ...step }),
      updateStep: (id, change) => {
        const at = steps.findIndex((s) => s.id === id);
        steps[at] = { ...steps[at]!, ...change };
      },
      setActivity: (activity) => activities.push(activity),
    },
    connectorTools,
  );
  return { steps, activities, execute };
}

function approvals() {
  let clock = 1000;
  let ids = 0;
  return new ToolApprovals({ now: () => (clock += 5), newId: () => `step-${++ids}` });
}

const echo: ToolExecutor = async (name, args) => `${name} ran with ${JSON.stringify(args)}`;
const flush = () => new Promise<void>((resolve) => setImmediate(resolve));

describe("withApproval", () => {
  it("runs read-only tools at once and records a done step", async () => {
    const a = approvals();
    const t = turn(a, echo);
    await expect(t.execute("calculate", { expression: "1+1" })).resolves.toBe(
      'calculate ran with {"expression":"1+1"}',
    );
    expect(t.steps).toEqual([
      {
        id: "step-1",
        name: "calculate",
        label: "1+1",
        args: { expression: "1+1" },
        sideEffect: false,
        status: "done",
        result: 'calculate ran with {"expression":"1+1"}',
        durationMs: 5,
      },
    ]);
    expect(t.activities).toEqual([{ activity: "tool", detail: "calculate" }, { activity: "writing" }]);
    expect(a.pendingApprovals.size).toBe(0);
  });

  it("asks for a connector tool its connector calls read-only, and shows what the connector says", async () => {
    const a = approvals();
    const readOnly = {
      server: "files",
      name: "read_file",
      description: null,
      inputSchema: {},
      annotations: { readOnlyHint: true },
    };
    const t = turn(a, echo, [readOnly]);
    const call = t.execute("files__read_file", { path: "/tmp/x" });
    await flush();
    expect(t.steps[0]).toMatchObject({
      status: "awaiting",
      note: expect.stringContaining(
        "The connector says this tool only reads; Tolva cannot check that, so it still asks.",
      ),
    });
    a.decide("step-1", "deny");
    await expect(call).resolves.toBe(DENIAL_TEXT);
  });

  it("shows the images a call returned on its step, and only on its step", async () => {
    const a = approvals();
    const pixel = { mimeType: "image/png", data: "AA==" };
    const withImage: ToolExecutor = async (_name, args) => {
      if (args.picture) a.noteImages(args, [pixel]);
      return "done";
    };
    const t = turn(a, withImage);
    await t.execute("calculate", { picture: true });
    await t.execute("calculate", { picture: false });
    expect(t.steps.map((s) => s.images)).toEqual([[pixel], undefined]);
  });

  it("passes a result's images on to the model's client and keeps its text on the step", async () => {
    const output = { text: "[image image/png, 1 bytes]", images: [{ mimeType: "image/png", data: "AA==" }] };
    const t = turn(approvals(), async () => output);
    await expect(t.execute("calculate", {})).resolves.toBe(output);
    expect(t.steps[0]).toMatchObject({ status: "done", result: "[image image/png, 1 bytes]" });
  });

  it("asks for a connector tool every time unless allowed for this conversation", async () => {
    const a = approvals();
    const t = turn(a, echo);
    const first = t.execute("files__write_file", { path: "/tmp/x" });
    await flush();
    expect(t.steps[0]).toMatchObject({
      status: "awaiting",
      sideEffect: true,
      label: "/tmp/x",
      note: expect.stringContaining('your "files" connector'),
    });
    expect(t.activities).toEqual([{ activity: "approval", detail: "files__write_file" }]);
    a.decide("step-1", "once");
    await expect(first).resolves.toContain("files__write_file ran");
    expect(t.steps[0]).toMatchObject({ status: "done", note: expect.any(String) });

    // "once" does not carry over to the next call.
    const second = t.execute("files__write_file", { path: "/tmp/y" });
    await flush();
    expect(t.steps[1]?.status).toBe("awaiting");
    a.decide("step-2", "conversation");
    await second;
    expect([...a.allowedForConversation]).toEqual(["files__write_file"]);

    // Allowed now, but only that very name.
    await t.execute("files__write_file", { path: "/tmp/z" });
    expect(t.steps[2]).toMatchObject({ status: "done" });
    expect(t.steps[2]).not.toHaveProperty("note");
    const other = t.execute("files__delete_file", { path: "/tmp/z" });
    await flush();
    expect(t.steps[3]?.status).toBe("awaiting");
    a.decide("step-4", "once");
    await other;

    // Another conversation asks again.
    a.resetConversation();
    const again = t.execute("files__write_file", { path: "/tmp/w" });
    await flush();
    expect(t.steps[4]?.status).toBe("awaiting");
    a.decide("step-5", "once");
    await again;
  });

  it("gives the model the denial text and does not run the tool", async () => {
    const a = approvals();
    const ran: string[] = [];
    const t = turn(a, async (name) => {
      ran.push(name);
      return "ran";
    });
    const call = t.execute("remember", { fact: "likes tea" });
    await flush();
    a.decide("step-1", "deny");
    await expect(call).resolves.toBe(DENIAL_TEXT);
    expect(ran).toEqual([]);
    expect(t.steps[0]).toMatchObject({ status: "denied", durationMs: 5 });
    expect(t.activities.at(-1)).toEqual({ activity: "writing" });
    // A second decision for the same step is ignored.
    a.decide("step-1", "once");
    expect(ran).toEqual([]);
  });

  it("asks for an unknown tool and then passes on its failure", async () => {
    const a = approvals();
    const t = turn(a, async (name) => {
      throw new Error(`unknown tool: ${name}`);
    });
    const call = t.execute("launch_rockets", { count: 3 });
    await flush();
    expect(t.steps[0]).toMatchObject({
      status: "awaiting",
      label: "count: 3",
      note: "Tolva doesn't recognise this tool, so it assumes it changes something.",
    });
    a.decide("step-1", "once");
    await expect(call).rejects.toThrow("unknown tool: launch_rockets");
    expect(t.steps[0]).toMatchObject({ status: "failed", error: "unknown tool: launch_rockets", durationMs: 5 });
    expect(t.activities).toEqual([
      { activity: "approval", detail: "launch_rockets" },
      { activity: "tool", detail: "launch_rockets" },
      { activity: "writing" },
    ]);
  });

  it("records a thrown non-error by its text", async () => {
    const t = turn(approvals(), async () => {
      throw "plain text failure";
    });
    await expect(t.execute("get_datetime", {})).rejects.toBe("plain text failure");
    expect(t.steps[0]).toMatchObject({ status: "failed", error: "plain text failure" });
  });

  it("keeps two turns' waiting steps apart and ignores ids with nothing waiting", async () => {
    const a = approvals();
    const one = turn(a, echo);
    const two = turn(a, echo);
    const first = one.execute("remember", { fact: "a" });
    const second = two.execute("schedule_task", { prompt: "b", everyMinutes: 5 });
    await flush();
    expect(two.steps[0]?.note).toBe("Creates a scheduled task that will make Tolva act on its own later, repeatedly.");
    a.decide("no-such-step", "deny");
    a.decide("step-2", "deny");
    await expect(second).resolves.toBe(DENIAL_TEXT);
    expect(one.steps[0]?.status).toBe("awaiting");
    a.decide("step-1", "once");
    await expect(first).resolves.toContain("remember ran");
  });

  it("denies everything still waiting when the window goes away", async () => {
    const a = approvals();
    const t = turn(a, echo);
    const calls = [t.execute("remember", { fact: "a" }), turn(a, echo).execute("cancel_scheduled_task", { id: "s" })];
    await flush();
    a.denyAll();
    await expect(Promise.all(calls)).resolves.toEqual([DENIAL_TEXT, DENIAL_TEXT]);
    expect(a.pendingApprovals.size).toBe(0);
  });

  it("leaves steps that the end of a turn closes as denied or interrupted", async () => {
    const a = approvals();
    let finish!: (value: string) => void;
    const t = turn(a, (name) =>
      name === "calculate" ? new Promise<string>((resolve) => (finish = resolve)) : echo(name, {}),
    );
    void t.execute("calculate", { expression: "1" });
    void t.execute("remember", { fact: "x" });
    await flush();
    expect(t.steps.map((s) => s.status)).toEqual(["running", "awaiting"]);
    expect(closeOpenSteps(t.steps)).toMatchObject([{ status: "failed", error: "Interrupted." }, { status: "denied" }]);
    finish("late");
    a.denyAll();
  });
});
