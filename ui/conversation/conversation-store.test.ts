import { describe, expect, it } from "vitest";
import type { Conversation } from "./chat-types";
import { CONVERSATIONS_KEY, createConversationStore, type KeyValueStorage } from "./conversation-store";

/** Map-backed storage that refuses writes longer than `quota` characters, like a full local storage. */
class QuotaStorage implements KeyValueStorage {
  readonly items = new Map<string, string>();
  writes = 0;
  constructor(public quota = Infinity) {}
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.writes++;
    if (value.length > this.quota) throw new DOMException("quota exceeded", "QuotaExceededError");
    this.items.set(key, value);
  }
}

const conversation = (id: string, updatedAt: number): Conversation => ({
  id,
  title: id,
  createdAt: updatedAt,
  updatedAt,
  messages: [{ id: `${id}-m`, role: "user", content: "hi" }],
  agentId: null,
});

describe("conversationStore", () => {
  it.each([
    ["missing", null],
    ["not JSON", "{"],
    ["not a list", '{"id":"a"}'],
  ])("lists nothing when the key is %s", (_name, stored) => {
    const storage = new QuotaStorage();
    if (stored !== null) storage.items.set(CONVERSATIONS_KEY, stored);
    expect(createConversationStore(() => storage).list()).toEqual([]);
  });

  it("lists newest first, gets by id, and replaces a saved id", () => {
    const storage = new QuotaStorage();
    const store = createConversationStore(() => storage);
    store.save(conversation("a", 1));
    store.save(conversation("b", 3));
    store.save(conversation("c", 2));
    store.save({ ...conversation("a", 4), title: "again" });
    expect(store.list().map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(store.get("a")?.title).toBe("again");
    expect(store.get("zzz")).toBeNull();
    store.remove("b");
    expect(store.list().map((c) => c.id)).toEqual(["a", "c"]);
  });

  it("keeps 100, pushing out the oldest", () => {
    const storage = new QuotaStorage();
    const store = createConversationStore(() => storage);
    for (let i = 1; i <= 101; i++) store.save(conversation(`c${i}`, i));
    const ids = store.list().map((c) => c.id);
    expect(ids).toHaveLength(100);
    expect(ids[0]).toBe("c101");
    expect(ids).not.toContain("c1");
  });

  it("halves the list once when storage is full, then gives up silently", () => {
    const storage = new QuotaStorage();
    const store = createConversationStore(() => storage);
    for (let i = 1; i <= 4; i++) store.save(conversation(`c${i}`, i));
    const four = storage.getItem(CONVERSATIONS_KEY)!.length;
    storage.quota = four; // room for four, not five
    store.save(conversation("c5", 5));
    expect(store.list().map((c) => c.id)).toEqual(["c5", "c4", "c3"]);

    storage.quota = 10;
    storage.writes = 0;
    expect(() => store.save(conversation("c6", 6))).not.toThrow();
    expect(storage.writes).toBe(2);
    expect(store.list().map((c) => c.id)).toEqual(["c5", "c4", "c3"]);
    expect(() => store.remove("c5")).not.toThrow();
  });
});
