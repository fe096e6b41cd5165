import { afterEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { Schedule } from "../../bridge";
import { ConversationsModel } from "../../conversation/store";
import {
  startLlamaServer,
  type LlamaReply,
  type LlamaServer,
} from "../../conversation/clients/test-support/local-engine.mjs";
import { ManualTimers } from "../../conversation/store/test-support/manual-timers";
import { testConversationStore } from "../../conversation/store/test-support/test-conversation-store";
import { ToolApprovals } from "../tools";
import { WindowTurns, type TurnProgress, type TurnRecords } from "./window-turns";

const setting = { now: new Date(Date.UTC(2026, 0, 5, 9, 30)), locale: "en-GB", timeZone: "UTC" };
const due: Schedule = { id: "s1", prompt: "stretch", everyMinutes: 60 };
let engine: LlamaServer | undefined;
afterEach(async () => {
  await engine?.close();
  engine = undefined;
});

async function window(script: LlamaReply[]) {
  engine = await startLlamaServer({ script });
  const fake = new FakeBridge().handle("schedules_list", () => [due]);
  // The back end reports the engine the window was told of.
  fake.handle("engine_status", () => records.engine);
  const memory = fake.hold("memory_read");
  const conversation = new ConversationsModel({
    store: testConversationStore(),
    agentId: null,
    schedule: new ManualTimers().schedule,
  });
  let records: TurnRecords = {
    engine: { state: "ready", baseUrl: engine.baseUrl },
    accounts: [],
    policy: null,
    connectorTools: [],
    agents: { agents: [], activeId: null },
  };
  const schedules: Schedule[][] = [];
  const turns = new WindowTurns({
    bridge: fake.bridge,
    records: () => records,
    conversation,
    approvals: new ToolApprovals(),
    onSchedules: (list) => schedules.push(list),
    turnOptions: { promptSetting: () => setting },
  });
  const progress: TurnProgress[] = [];
  turns.subscribe(() => progress.push(turns.getSnapshot()));
  return {
    turns,
    conversation,
    memory,
    schedules,
    progress,
    change: (part: Partial<TurnRecords>) => (records = { ...records, ...part }),
  };
}

describe("the main window's turns", () => {
  it("run a typed prompt with the records of the moment it starts, and ignore another typed one until it ends", async () => {
    const w = await window([{ content: "Hello." }, { content: "Time to stretch!" }]);
    w.change({
      agents: {
        agents: [{ id: "a", name: "Chef", persona: "You cook.", enabledTools: [], createdAt: 1 }],
        activeId: "a",
      },
    });
    const typed = w.turns.send("hi");
    expect(w.turns.getSnapshot()).toEqual({ busy: true, activity: { activity: "thinking" } });
    await w.turns.send("ignored");
    // A scheduled turn is not held back by a typed one.
    const scheduled = w.turns.run("stretch now");
    w.memory.resolve("");
    await Promise.all([typed, scheduled]);

    expect(engine!.requests).toHaveLength(2);
    expect(engine!.requests[0].messages[0].content).toContain('You are acting as "Chef". You cook.');
    expect(engine!.requests[0].tools.map((t: { function: { name: string } }) => t.function.name)).toEqual([
      "calculate",
      "get_datetime",
    ]);
    expect(w.conversation.messages.filter((m) => m.role === "user").map((m) => m.content)).toEqual([
      "hi",
      "stretch now",
    ]);
    expect(w.turns.getSnapshot()).toEqual({ busy: false, activity: null });
    expect(w.schedules).toEqual([[due], [due]]);

    // Once the typed turn is over the next one goes through.
    w.change({ agents: { agents: [], activeId: null } });
    await w.turns.send("again");
    expect(engine!.requests).toHaveLength(3);
    expect(engine!.requests[2].messages[0].content).not.toContain("You are acting as");
  });

  it("take a typed prompt as soon as the window shows the last one is over", async () => {
    const w = await window([{ content: "Hello." }, { content: "Again." }]);
    w.memory.resolve("");
    let next: Promise<void> | undefined;
    w.turns.subscribe(() => {
      if (!w.turns.getSnapshot().busy && next === undefined) next = w.turns.send("again");
    });
    await w.turns.send("hi");
    // The end of the first turn does not let a third one in beside the second.
    await w.turns.send("ignored");
    await next;
    expect(w.conversation.messages.filter((m) => m.role === "user").map((m) => m.content)).toEqual(["hi", "again"]);
    expect(engine!.requests).toHaveLength(2);
  });

  it("ignore a typed prompt while the engine is not ready", async () => {
    const w = await window([{ content: "never" }]);
    w.change({ engine: { state: "starting" } });
    await w.turns.send("hi");
    expect(w.conversation.messages).toEqual([]);
    expect(w.progress).toEqual([]);
    expect(engine!.requests).toEqual([]);
  });
});
