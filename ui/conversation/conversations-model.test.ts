import { beforeEach, describe, expect, it } from "vitest";
import type { ChatMessage } from "./chat-types";
import { createConversationStore, type ConversationStore } from "./conversation-store";
import { ConversationsModel, SAVE_DELAY_MS } from "./conversations-model";
import { ManualTimers } from "./test-support/manual-timers";
import { MemoryStorage } from "./test-support/memory-storage";

const user = (id: string, content: string): ChatMessage => ({ id, role: "user", content });

let store: ConversationStore;
let timers: ManualTimers;
let clock: number;
let ids: number;

function model(agentId: string | null = null): ConversationsModel {
  return new ConversationsModel({
    store,
    agentId,
    now: () => clock,
    newId: () => `conv-${++ids}`,
    schedule: timers.schedule,
  });
}

beforeEach(() => {
  const storage = new MemoryStorage();
  store = createConversationStore(() => storage);
  timers = new ManualTimers();
  clock = 1000;
  ids = 0;
});

describe("ConversationsModel saving", () => {
  it("saves 400 ms after the last change, with a title from the first user message", () => {
    const m = model("agent-a");
    const id = m.ensureActive();
    expect(timers.pending()).toEqual([]); // nothing to save without messages
    m.setMessages([user("u1", "  plan   my\ntrip  ")]);
    m.setMessages((prev) => [...prev, { id: "a1", role: "assistant", content: "", pending: true }]);
    expect(timers.pending()).toEqual([SAVE_DELAY_MS]); // the second change restarted the delay
    expect(store.list()).toEqual([]);

    timers.fireAll();
    expect(store.get(id)).toEqual({
      id,
      title: "plan my trip",
      createdAt: 1000,
      updatedAt: 1000,
      messages: m.messages,
      agentId: "agent-a",
    });
    expect(m.getSnapshot().conversations.map((c) => c.id)).toEqual([id]);
  });

  it("keeps the title and creation time on later saves", () => {
    const m = model();
    const id = m.ensureActive();
    m.setMessages([user("u1", "first")]);
    timers.fireAll();
    clock = 5000;
    m.setMessages([user("u0", "other"), user("u1", "first")]);
    timers.fireAll();
    expect(store.get(id)).toMatchObject({ title: "first", createdAt: 1000, updatedAt: 5000 });
  });

  it.each([
    ["opening another conversation", (m: ConversationsModel, first: string) => m.select(first)],
    ["starting a new chat", (m: ConversationsModel) => m.startNew()],
    ["switching agent", (m: ConversationsModel) => m.setAgent("agent-b")],
    ["the window closing", (m: ConversationsModel) => m.flushSave()],
  ])("saves a waiting change at once on %s", (_when, leave) => {
    const m = model();
    const first = m.ensureActive();
    m.setMessages([user("u1", "one")]);
    timers.fireAll();
    m.startNew();
    const second = m.ensureActive();
    clock = 2000;
    m.setMessages([user("u2", "two")]);
    leave(m, first);
    expect(store.get(second)).toMatchObject({ title: "two", updatedAt: 2000, agentId: null, messages: [user("u2", "two")] });
    timers.fireAll();
    expect(store.get(first)?.messages).toEqual([user("u1", "one")]);
  });

  it("has nothing to flush when no save is waiting", () => {
    const m = model();
    m.ensureActive();
    m.setMessages([user("u1", "one")]);
    timers.fireAll();
    const stored = store.get(m.activeId!);
    clock = 9000;
    m.flushSave();
    expect(store.get(m.activeId!)).toEqual(stored);
  });

  it("leaves messages that are no longer shown alone", () => {
    const m = model();
    m.ensureActive();
    m.setMessages([user("u1", "one")]);
    const before = m.getSnapshot();
    m.updateMessage("gone", (msg) => ({ ...msg, content: "changed" }));
    expect(m.getSnapshot()).toBe(before);
    m.updateMessage("u1", (msg) => ({ ...msg, content: "changed" }));
    expect(m.messages).toEqual([user("u1", "changed")]);
  });

  it("tells subscribers about changes", () => {
    const m = model();
    let calls = 0;
    const unsubscribe = m.subscribe(() => calls++);
    m.ensureActive();
    unsubscribe();
    m.setMessages([user("u1", "x")]);
    expect(calls).toBe(1);
  });
});

describe("ConversationsModel per agent", () => {
  it("shows only the current agent's conversations", () => {
    store.save({ id: "d", title: "d", createdAt: 1, updatedAt: 1, messages: [], agentId: null });
    store.save({ id: "a", title: "a", createdAt: 2, updatedAt: 2, messages: [], agentId: "agent-a" });
    const legacy = { id: "old", title: "old", createdAt: 3, updatedAt: 3, messages: [] };
    store.save(legacy as never); // written before agents existed: counts as the default assistant
    const m = model(null);
    expect(m.getSnapshot().conversations.map((c) => c.id)).toEqual(["old", "d"]);
    m.setAgent("agent-a");
    expect(m.getSnapshot().conversations.map((c) => c.id)).toEqual(["a"]);
  });

  it("reopens an agent's conversation after switching away and back", () => {
    const m = model("agent-a");
    const id = m.ensureActive();
    m.setMessages([user("u1", "hello agent")]);
    timers.fireAll();

    m.setAgent(null);
    expect(m.getSnapshot()).toMatchObject({ activeId: null, messages: [], conversations: [] });
    m.setAgent("agent-a");
    expect(m.activeId).toBe(id);
    expect(m.messages).toEqual([user("u1", "hello agent")]);
    clock = 2000;
    timers.fireAll(); // reopening saves again and moves it to the top
    expect(store.get(id)?.updatedAt).toBe(2000);
  });

  it("does not reopen a remembered conversation that was deleted", () => {
    const m = model("agent-a");
    const id = m.ensureActive();
    m.setMessages([user("u1", "x")]);
    timers.fireAll();
    m.setAgent(null);
    store.remove(id);
    m.setAgent("agent-a");
    expect(m.activeId).toBeNull();
  });

  it("stores a new conversation under the agent it was opened for", () => {
    const m = model("agent-a");
    const id = m.ensureActive();
    m.setMessages([user("u1", "x")]);
    timers.fireAll();
    expect(store.get(id)?.agentId).toBe("agent-a");
  });

  it("empties the chat when the open conversation is deleted; the next one gets a new id", () => {
    const m = model();
    const id = m.ensureActive();
    m.setMessages([user("u1", "x")]);
    timers.fireAll();
    m.remove(id);
    expect(m.getSnapshot()).toMatchObject({ activeId: null, messages: [], conversations: [] });
    expect(timers.pending()).toEqual([]);
    expect(m.ensureActive()).not.toBe(id);
  });
});
