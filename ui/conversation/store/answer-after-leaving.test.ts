import { beforeEach, describe, expect, it } from "vitest";
import type { ChatMessage } from "./chat-types";
import type { IndexedDbConversationStore } from "./conversation-store";
import { ConversationsModel } from "./conversations-model";
import { ManualTimers } from "./test-support/manual-timers";
import { testConversationStore } from "./test-support/test-conversation-store";

// A turn updates its answer by message id. These cases leave the conversation while the answer is
// still coming, and check that the rest of it lands, and is stored, in the conversation it started in.

let store: IndexedDbConversationStore;
let timers: ManualTimers;
let ids: number;

beforeEach(async () => {
  store = testConversationStore();
  await store.ready;
  timers = new ManualTimers();
  ids = 0;
});

function model(agentId: string | null = null): ConversationsModel {
  return new ConversationsModel({
    store,
    agentId,
    now: () => 1000,
    newId: () => `conv-${++ids}`,
    schedule: timers.schedule,
  });
}

const question = (id: string, content: string): ChatMessage => ({ id, role: "user", content });
const pending = (id: string): ChatMessage => ({ id, role: "assistant", content: "", pending: true });
const append = (text: string) => (m: ChatMessage) => ({ ...m, content: m.content + text });
const finish = (m: ChatMessage): ChatMessage => ({ ...m, pending: false });

/** A conversation with a question and an answer that has begun; answers its id. */
async function answering(m: ConversationsModel, questionText = "first question"): Promise<string> {
  const id = m.ensureActive();
  m.setMessages([question(`q-${id}`, questionText), pending(`a-${id}`)]);
  m.updateMessage(`a-${id}`, append("The answer "));
  timers.fireAll();
  await m.settled();
  return id;
}

async function saveAll(m: ConversationsModel): Promise<void> {
  timers.fireAll();
  await m.settled();
}

describe("an answer still coming when its conversation is left", () => {
  const leaves: [string, (m: ConversationsModel, other: string) => unknown][] = [
    ["another conversation is opened", (m, other) => m.select(other)],
    ["a new chat is started", (m) => m.startNew()],
    ["the agent is switched", (m) => m.setAgent("agent-b")],
  ];

  it.each(leaves)("finishes into its own conversation and is stored there when %s", async (_how, leave) => {
    const m = model();
    const other = await answering(m, "older question");
    m.updateMessage(`a-${other}`, finish);
    m.startNew();
    const first = await answering(m);

    await leave(m, other);
    await m.settled();
    expect(m.activeId).not.toBe(first);
    const shown = m.messages;
    m.updateMessage(`a-${first}`, append("goes on."));
    m.updateMessage(`a-${first}`, finish);
    // The conversation now open is not touched.
    expect(m.messages).toBe(shown);
    await saveAll(m);

    const stored = await store.get(first);
    expect(stored?.messages).toEqual([
      question(`q-${first}`, "first question"),
      { id: `a-${first}`, role: "assistant", content: "The answer goes on.", pending: false },
    ]);
    expect(stored?.agentId).toBeNull();
  });

  it("shows the answer as it now stands when the conversation is opened again, and goes on there", async () => {
    const m = model();
    const first = await answering(m);
    m.startNew();
    m.updateMessage(`a-${first}`, append("grew "));
    await m.select(first);
    expect(m.messages.at(-1)).toMatchObject({ content: "The answer grew ", pending: true });
    m.updateMessage(`a-${first}`, append("and ended."));
    m.updateMessage(`a-${first}`, finish);
    expect(m.messages.at(-1)).toMatchObject({ content: "The answer grew and ended.", pending: false });
    await saveAll(m);
    expect((await store.get(first))?.messages.at(-1)?.content).toBe("The answer grew and ended.");
  });

  it("writes a left answer's waiting change when the window closes", async () => {
    const m = model();
    const first = await answering(m);
    m.startNew();
    m.updateMessage(`a-${first}`, append("in time."));
    m.flushSave();
    await m.settled();
    expect((await store.get(first))?.messages.at(-1)?.content).toBe("The answer in time.");
  });

  it("keeps two answers apart: one in the conversation left, one in the one opened", async () => {
    const m = model();
    const first = await answering(m);
    m.startNew();
    const second = await answering(m, "second question");
    m.updateMessage(`a-${first}`, append("one."));
    m.updateMessage(`a-${second}`, append("two."));
    m.updateMessage(`a-${first}`, finish);
    m.updateMessage(`a-${second}`, finish);
    await saveAll(m);
    expect(m.messages.at(-1)?.content).toBe("The answer two.");
    expect((await store.get(first))?.messages.at(-1)?.content).toBe("The answer one.");
    expect((await store.get(second))?.messages.at(-1)?.content).toBe("The answer two.");
  });

  it("does not bring back a conversation deleted while its answer was coming", async () => {
    const m = model();
    const first = await answering(m);
    m.startNew();
    m.remove(first);
    m.updateMessage(`a-${first}`, append("too late."));
    await saveAll(m);
    expect(await store.get(first)).toBeNull();
    expect(timers.pending()).toEqual([]);
  });

  it("keeps a new agent's conversation under that agent when the answer ends after a switch", async () => {
    const m = model("agent-a");
    const first = await answering(m);
    m.setAgent(null);
    m.updateMessage(`a-${first}`, finish);
    await saveAll(m);
    expect((await store.get(first))?.agentId).toBe("agent-a");
    expect(m.getSnapshot().conversations.map((c) => c.id)).toEqual([]);
  });
});
