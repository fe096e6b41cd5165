import { afterEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { AgentsFile, McpToolDescription } from "../../bridge";
import { type Activity, ConversationsModel } from "../../conversation/store";
import { sendPrompt, type TurnContext } from "../../conversation/turn";
import {
  startLlamaServer,
  type LlamaReply,
  type LlamaServer,
} from "../../conversation/clients/test-support/local-engine.mjs";
import { ManualTimers } from "../../conversation/store/test-support/manual-timers";
import { testConversationStore } from "../../conversation/store/test-support/test-conversation-store";
import { clearMemory } from "../memory";
import { SCHEDULED_PREFIX, subscribeScheduledTurns } from "../schedules";
import { SerialQueue, DENIAL_TEXT, ToolApprovals, type ApprovalDecision } from "../tools";
import { storedBackEnd } from "../tools/test-support/stored-back-end";
import { turnTools } from "./turn-tools";

const NOW = 1_780_000_000_000;
const setting = { now: new Date(NOW), locale: "en-GB", timeZone: "UTC" };
let engine: LlamaServer | undefined;
afterEach(async () => {
  await engine?.close();
  engine = undefined;
});

interface WindowOptions {
  script: LlamaReply[];
  /** How the user answers each approval card, in order. */
  decisions?: ApprovalDecision[];
  agents?: AgentsFile;
  connectorTools?: McpToolDescription[];
  engineReady?: boolean;
}

/** A main window: conversations, approvals and the turn's context, against the stand-in engine. */
async function mainWindow(options: WindowOptions) {
  engine = await startLlamaServer({ script: options.script });
  const { fake, schedules, memory } = storedBackEnd("- likes tea\n");
  fake.handle("mcp_call_tool", ({ server, name }) => `${server}:${name} ok`);
  fake.handle("engine_status", () => ({ state: "ready", baseUrl: engine!.baseUrl }));
  const model = new ConversationsModel({
    store: testConversationStore(),
    agentId: null,
    schedule: new ManualTimers().schedule,
  });
  let ids = 0;
  const approvals = new ToolApprovals({ now: () => NOW, newId: () => `step-${++ids}` });
  const decisions = [...(options.decisions ?? [])];
  const asked: string[] = [];
  const activities: Array<Activity | null> = [];
  const context = (): TurnContext => ({
    engineStatus: options.engineReady === false ? { state: "starting" } : { state: "ready", baseUrl: engine!.baseUrl },
    accounts: [],
    policy: null,
    conversation: model,
    bridge: fake.bridge,
    ...turnTools({
      connectorTools: options.connectorTools ?? [],
      agents: options.agents ?? { agents: [], activeId: null },
      approvals,
      bridge: fake.bridge,
      now: () => NOW,
      newId: () => `sched-${++ids}`,
      memoryQueue: new SerialQueue(),
    }),
    setBusy: () => undefined,
    setActivity: (activity) => {
      activities.push(activity);
      if (activity?.activity !== "approval") return;
      const waiting = model.messages.flatMap((m) => m.steps ?? []).find((s) => s.status === "awaiting");
      asked.push(activity.detail ?? "");
      const decision = decisions.shift();
      if (waiting && decision) approvals.decide(waiting.id, decision);
    },
    promptSetting: () => setting,
  });
  return { fake, model, approvals, context, asked, activities, schedules, memory };
}

describe("a turn with tools", () => {
  it("schedules a repeating task through the back end and answers", async () => {
    const w = await mainWindow({
      script: [
        { toolCalls: [{ id: "c1", name: "schedule_task", arguments: { prompt: "stretch", everyMinutes: 30 } }] },
        { content: "I'll remind you every 30 minutes." },
      ],
      decisions: ["once"],
    });
    await sendPrompt(w.context(), "remind me to stretch every half hour");

    expect(w.fake.callsOf("schedules_add")).toEqual([
      { schedule: { id: "sched-2", prompt: "stretch", everyMinutes: 30, lastRunMs: NOW } },
    ]);
    expect(w.asked).toEqual(["schedule_task"]);
    const [first, second] = engine!.requests;
    expect(first.tools.map((t: { function: { name: string } }) => t.function.name)).toEqual([
      "calculate",
      "get_datetime",
      "remember",
      "schedule_task",
      "list_scheduled_tasks",
      "cancel_scheduled_task",
    ]);
    expect(first.messages[0].content).toContain("Things you remember about this user:\n- likes tea");
    expect(second.messages.at(-1)).toEqual({
      role: "tool",
      tool_call_id: "c1",
      content: 'Scheduled "stretch" every 30 min (id sched-2).',
    });
    const answer = w.model.messages.at(-1)!;
    expect(answer).toMatchObject({ content: "I'll remind you every 30 minutes.", pending: false });
    expect(answer.steps).toEqual([
      {
        id: "step-1",
        name: "schedule_task",
        label: "stretch",
        args: { prompt: "stretch", everyMinutes: 30 },
        sideEffect: true,
        status: "done",
        note: "Creates a scheduled task that will make Tolva act on its own later, repeatedly.",
        result: 'Scheduled "stretch" every 30 min (id sched-2).',
        durationMs: 0,
      },
    ]);
  });

  it("goes on after a denial and after an unknown tool, and asks again in the next conversation", async () => {
    const w = await mainWindow({
      script: [
        { toolCalls: [{ id: "c1", name: "remember", arguments: { fact: "hates tea" } }] },
        { toolCalls: [{ id: "c2", name: "files__write_file", arguments: { path: "/tmp/a" } }] },
        { toolCalls: [{ id: "c3", name: "files__write_file", arguments: { path: "/tmp/b" } }] },
        { toolCalls: [{ id: "c4", name: "teleport", arguments: {} }] },
        { content: "Done." },
        { toolCalls: [{ id: "c5", name: "files__write_file", arguments: { path: "/tmp/c" } }] },
        { content: "Again." },
      ],
      decisions: ["deny", "conversation", "once", "once"],
      connectorTools: [{ server: "files", name: "write_file", description: "Writes", inputSchema: {} }],
    });
    await sendPrompt(w.context(), "do things");

    const toolResults = engine!.requests
      .slice(1)
      .map((r: { messages: { content: string }[] }) => r.messages.at(-1)!.content);
    expect(toolResults).toEqual([
      DENIAL_TEXT,
      "files:write_file ok",
      "files:write_file ok",
      "Tool error: unknown tool: teleport",
    ]);
    expect(w.asked).toEqual(["remember", "files__write_file", "teleport"]);
    expect(w.memory()).toBe("- likes tea\n");
    expect(w.model.messages.at(-1)!.steps!.map((s) => s.status)).toEqual(["denied", "done", "done", "failed"]);
    expect(w.model.messages.at(-1)!.content).toBe("Done.");

    w.model.startNew();
    w.approvals.resetConversation();
    await sendPrompt(w.context(), "once more");
    expect(w.asked).toEqual(["remember", "files__write_file", "teleport", "files__write_file"]);
    expect(w.model.messages.at(-1)!.content).toBe("Again.");
  });

  it("keeps a step that ran when the engine then fails", async () => {
    const w = await mainWindow({
      script: [
        { toolCalls: [{ id: "c1", name: "remember", arguments: { fact: "x" } }] },
        { status: 500, body: "boom" },
      ],
      decisions: ["once"],
    });
    // The engine fails after the tool ran: the step stays done and the turn shows the failure.
    await sendPrompt(w.context(), "remember x");
    const answer = w.model.messages.at(-1)!;
    expect(answer.content).toBe("Something went wrong: engine error: 500 boom");
    expect(answer.steps!.map((s) => s.status)).toEqual(["done"]);
    expect(w.memory()).toBe("- likes tea\n- x\n");
  });

  it("offers an agent its tools and persona while the executor still runs the others", async () => {
    const w = await mainWindow({
      script: [{ toolCalls: [{ id: "c1", name: "list_scheduled_tasks", arguments: {} }] }, { content: "None." }],
      agents: {
        agents: [{ id: "a", name: "Chef", persona: "You cook.", enabledTools: ["remember"], createdAt: 1 }],
        activeId: "a",
      },
    });
    await sendPrompt(w.context(), "what is planned?");
    const [first, second] = engine!.requests;
    expect(first.tools.map((t: { function: { name: string } }) => t.function.name)).toEqual([
      "calculate",
      "get_datetime",
      "remember",
    ]);
    expect(first.messages[0].content).toContain('You are acting as "Chef". You cook.');
    expect(second.messages.at(-1).content).toBe("No scheduled tasks.");
    expect(w.asked).toEqual([]);
  });

  it("leaves the memory block out after memory is cleared", async () => {
    const w = await mainWindow({ script: [{ content: "a" }, { content: "b" }] });
    await sendPrompt(w.context(), "first");
    await clearMemory(w.fake.bridge);
    await sendPrompt(w.context(), "second");
    expect(w.fake.callsOf("memory_write")).toEqual([{ content: "" }]);
    expect(engine!.requests[0].messages[0].content).toContain("Things you remember");
    expect(engine!.requests[1].messages[0].content).not.toContain("Things you remember");
  });
});

describe("scheduled turns", () => {
  it("runs each due task as a turn in the open conversation", async () => {
    const w = await mainWindow({ script: [{ content: "Time to stretch!" }] });
    let turns: Promise<void>[] = [];
    const stop = subscribeScheduledTurns(w.fake.bridge, () => (text) => {
      const turn = sendPrompt(w.context(), text);
      turns.push(turn);
      return turn;
    });
    w.fake.emit("schedule-due", { id: "s1", prompt: "stretch", everyMinutes: 30, lastRunMs: 0 });
    await Promise.all(turns);
    expect(w.model.messages.map((m) => [m.role, m.content])).toEqual([
      ["user", `${SCHEDULED_PREFIX}stretch`],
      ["assistant", "Time to stretch!"],
    ]);
    expect(SCHEDULED_PREFIX).toBe("⏰ Scheduled: ");
    stop();
    expect(w.fake.listenerCount("schedule-due")).toBe(0);
    turns = [];
    w.fake.emit("schedule-due", { id: "s2", prompt: "again", atMs: 1 });
    expect(turns).toEqual([]);
  });

  it("shows nothing while the engine is not ready", async () => {
    const w = await mainWindow({ script: [], engineReady: false });
    const turns: Promise<void>[] = [];
    subscribeScheduledTurns(w.fake.bridge, () => (text) => {
      const turn = sendPrompt(w.context(), text);
      turns.push(turn);
      return turn;
    });
    w.fake.emit("schedule-due", { id: "s1", prompt: "stretch", atMs: 5 });
    await Promise.all(turns);
    expect(turns).toHaveLength(1);
    expect(w.model.messages).toEqual([]);
    expect(engine!.requests).toEqual([]);
  });

  it("uses the window's sendPrompt as it is when the task falls due", async () => {
    const fake = new FakeBridge();
    const seen: string[] = [];
    let current = async (text: string) => void seen.push(`first:${text}`);
    subscribeScheduledTurns(fake.bridge, () => current);
    current = async (text: string) => void seen.push(`second:${text}`);
    fake.emit("schedule-due", { id: "s", prompt: "p", atMs: 1 });
    expect(seen).toEqual([`second:${SCHEDULED_PREFIX}p`]);
  });
});
