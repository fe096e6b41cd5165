import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import type { ChatMessage } from "./chat-types";
import { IndexedDbConversationStore } from "./conversation-store";
import { ConversationsModel, SAVE_DELAY_MS } from "./conversations-model";
import { fakeDisk } from "./test-support/full-disk";
import { ManualTimers } from "./test-support/manual-timers";
import { putRawRecords, rawSummaries } from "./test-support/raw-records";
import { testConversationStore } from "./test-support/test-conversation-store";

const user = (id: string, content: string): ChatMessage => ({ id, role: "user", content });

let store: IndexedDbConversationStore;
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

beforeEach(async () => {
  store = testConversationStore();
  await store.ready;
  timers = new ManualTimers();
  clock = 1000;
  ids = 0;
});

describe("ConversationsModel saving", () => {
  it("saves 400 ms after the last change, with a title from the first user message", async () => {
    const m = model("agent-a");
    const id = m.ensureActive();
    expect(timers.pending()).toEqual([]); // nothing to save without messages
    m.setMessages([user("u1", "  plan   my\ntrip  ")]);
    m.setMessages((prev) => [...prev, { id: "a1", role: "assistant", content: "", pending: true }]);
    expect(timers.pending()).toEqual([SAVE_DELAY_MS]); // the second change restarted the delay
    expect(store.list()).toEqual([]);

    timers.fireAll();
    await m.settled();
    expect(await store.get(id)).toEqual({
      id,
      title: "plan my trip",
      createdAt: 1000,
      updatedAt: 1000,
      messages: m.messages,
      agentId: "agent-a",
    });
    expect(m.getSnapshot().conversations.map((c) => c.id)).toEqual([id]);
  });

  it("keeps the title and creation time on later saves", async () => {
    const m = model();
    const id = m.ensureActive();
    m.setMessages([user("u1", "first")]);
    timers.fireAll();
    await m.settled();
    clock = 5000;
    m.setMessages([user("u0", "other"), user("u1", "first")]);
    timers.fireAll();
    await m.settled();
    expect(await store.get(id)).toMatchObject({ title: "first", createdAt: 1000, updatedAt: 5000 });
  });

  it.each([
    ["opening another conversation", (m: ConversationsModel, first: string) => m.select(first)],
    ["starting a new chat", (m: ConversationsModel) => m.startNew()],
    ["switching agent", (m: ConversationsModel) => m.setAgent("agent-b")],
    ["the window closing", (m: ConversationsModel) => m.flushSave()],
  ])("saves a waiting change at once on %s", async (_when, leave) => {
    const m = model();
    const first = m.ensureActive();
    m.setMessages([user("u1", "one")]);
    timers.fireAll();
    await m.settled();
    m.startNew();
    const second = m.ensureActive();
    clock = 2000;
    m.setMessages([user("u2", "two")]);
    void leave(m, first);
    // The write has started before leaving returns, so one made as the app ends is on its way.
    expect(store.summary(second)?.updatedAt).toBe(2000);
    await m.settled();
    expect(await store.get(second)).toMatchObject({
      title: "two",
      updatedAt: 2000,
      agentId: null,
      messages: [user("u2", "two")],
    });
    timers.fireAll();
    await m.settled();
    expect((await store.get(first))?.messages).toEqual([user("u1", "one")]);
  });

  it("has nothing to flush when no save is waiting", async () => {
    const m = model();
    m.ensureActive();
    m.setMessages([user("u1", "one")]);
    timers.fireAll();
    await m.settled();
    const stored = await store.get(m.activeId!);
    clock = 9000;
    m.flushSave();
    expect(await store.get(m.activeId!)).toEqual(stored);
  });

  it("leaves messages that are no longer shown alone", async () => {
    const m = model();
    m.ensureActive();
    m.setMessages([user("u1", "one")]);
    const before = m.getSnapshot();
    m.updateMessage("gone", (msg) => ({ ...msg, content: "changed" }));
    expect(m.getSnapshot()).toBe(before);
    m.updateMessage("u1", (msg) => ({ ...msg, content: "changed" }));
    expect(m.messages).toEqual([user("u1", "changed")]);
  });

  it("tells subscribers about changes", async () => {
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
  it("shows only the current agent's conversations", async () => {
    await store.save({ id: "d", title: "d", createdAt: 1, updatedAt: 1, messages: [], agentId: null });
    await store.save({ id: "a", title: "a", createdAt: 2, updatedAt: 2, messages: [], agentId: "agent-a" });
    const legacy = { id: "old", title: "old", createdAt: 3, updatedAt: 3, messages: [] };
    await store.save(legacy as never); // written before agents existed: counts as the default assistant
    const m = model(null);
    expect(m.getSnapshot().conversations.map((c) => c.id)).toEqual(["old", "d"]);
    m.setAgent("agent-a");
    expect(m.getSnapshot().conversations.map((c) => c.id)).toEqual(["a"]);
  });

  it("reopens an agent's conversation after switching away and back", async () => {
    const m = model("agent-a");
    const id = m.ensureActive();
    m.setMessages([user("u1", "hello agent")]);
    timers.fireAll();
    await m.settled();

    m.setAgent(null);
    expect(m.getSnapshot()).toMatchObject({ activeId: null, messages: [], conversations: [] });
    m.setAgent("agent-a");
    await m.settled();
    expect(m.activeId).toBe(id);
    expect(m.messages).toEqual([user("u1", "hello agent")]);
    clock = 2000;
    timers.fireAll();
    await m.settled(); // reopening saves again and moves it to the top
    expect((await store.get(id))?.updatedAt).toBe(2000);
  });

  it("does not reopen a remembered conversation that was deleted", async () => {
    const m = model("agent-a");
    const id = m.ensureActive();
    m.setMessages([user("u1", "x")]);
    timers.fireAll();
    await m.settled();
    m.setAgent(null);
    await store.remove(id);
    m.setAgent("agent-a");
    await m.settled();
    expect(m.activeId).toBeNull();
  });

  it("stores a new conversation under the agent it was opened for", async () => {
    const m = model("agent-a");
    const id = m.ensureActive();
    m.setMessages([user("u1", "x")]);
    timers.fireAll();
    await m.settled();
    expect((await store.get(id))?.agentId).toBe("agent-a");
  });

  it("empties the chat when the open conversation is deleted; the next one gets a new id", async () => {
    const m = model();
    const id = m.ensureActive();
    m.setMessages([user("u1", "x")]);
    timers.fireAll();
    await m.settled();
    m.remove(id);
    expect(m.getSnapshot()).toMatchObject({ activeId: null, messages: [] });
    await m.settled();
    expect(m.getSnapshot().conversations).toEqual([]);
    expect(timers.pending()).toEqual([]);
    expect(m.ensureActive()).not.toBe(id);
  });
});

describe("ConversationsModel over stored conversations", () => {
  it("opens a stored conversation once its messages are read", async () => {
    await store.save({
      id: "s",
      title: "stored",
      createdAt: 1,
      updatedAt: 1,
      messages: [user("u1", "kept")],
      agentId: null,
    });
    const m = model();
    expect(m.getSnapshot().conversations.map((c) => c.title)).toEqual(["stored"]);
    await m.select("s");
    expect(m.getSnapshot()).toMatchObject({ activeId: "s", messages: [user("u1", "kept")] });
  });

  it("does not let a conversation read late replace one opened since", async () => {
    await store.save({
      id: "s",
      title: "stored",
      createdAt: 1,
      updatedAt: 1,
      messages: [user("u1", "kept")],
      agentId: null,
    });
    const m = model();
    const opening = m.select("s");
    m.startNew();
    const fresh = m.ensureActive();
    await opening;
    expect(m.getSnapshot()).toMatchObject({ activeId: fresh, messages: [] });
  });

  it("shows a failed save until a save works again, keeping the messages on screen", async () => {
    const disk = await fakeDisk();
    try {
      const m = model();
      m.ensureActive();
      m.setMessages([user("u1", "short")]);
      timers.fireAll();
      await m.settled();
      expect(m.getSnapshot().storageError).toBeNull();

      disk.room = 100;
      m.setMessages([user("u1", "short"), user("u2", "x".repeat(500))]);
      timers.fireAll();
      await m.settled();
      expect(m.getSnapshot().storageError).toBe(
        "This conversation could not be saved: there is no room left on the disk. Nothing already saved was deleted.",
      );
      expect(m.messages).toHaveLength(2);
      expect((await store.get(m.activeId!))?.messages).toEqual([user("u1", "short")]);

      disk.room = Infinity;
      m.setMessages((previous) => [...previous, user("u3", "again")]);
      timers.fireAll();
      await m.settled();
      expect(m.getSnapshot().storageError).toBeNull();
      expect((await store.get(m.activeId!))?.messages).toHaveLength(3);
    } finally {
      disk.restore();
    }
  });

  it("shows why conversations cannot be stored at all", async () => {
    store = new IndexedDbConversationStore({ indexedDB: undefined });
    await store.ready;
    expect(model().getSnapshot().storageError).toBe("Conversations cannot be saved: this window offers no IndexedDB.");
  });
});

describe("ConversationsModel with a conversation that cannot be read", () => {
  it("does not open it, so no save writes over it, and counts it", async () => {
    const factory = new IDBFactory();
    const summary = { id: "bad", title: "kept", createdAt: 1, updatedAt: 2, agentId: null };
    await putRawRecords(factory, [{ summary, messages: [{ id: "m", role: "user", content: 42 }], key: "bad" }]);
    store = testConversationStore({ indexedDB: factory });
    await store.ready;
    const m = model();
    expect(m.getSnapshot().conversations.map((c) => c.id)).toEqual(["bad"]);
    await m.select("bad");
    expect(m.getSnapshot()).toMatchObject({ activeId: null, messages: [], conversations: [], unreadable: 1 });
    m.ensureActive();
    m.setMessages([user("u", "a new one")]);
    timers.fireAll();
    await m.settled();
    expect(await rawSummaries(factory)).toContainEqual(summary);
    expect(store.unreadable()).toBe(1);
  });
});
