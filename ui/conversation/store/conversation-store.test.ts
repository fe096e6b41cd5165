import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Conversation } from "./chat-types";
import { CONVERSATIONS_KEY, IndexedDbConversationStore, MAX_CONVERSATIONS } from "./conversation-store";
import { fakeDisk } from "./test-support/full-disk";
import { putRawRecords, rawSummaries } from "./test-support/raw-records";
import { sampleConversation } from "./test-support/sample-conversation";

/** Local storage as the store sees it: it can only read and drop the old key. */
class OldLocalStorage {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
}

const small = (id: string, updatedAt: number, agentId: string | null = null): Conversation => ({
  id,
  title: id,
  createdAt: updatedAt,
  updatedAt,
  messages: [{ id: `${id}-m`, role: "user", content: "hi" }],
  agentId,
});

let factory: IDBFactory;
let disk: Awaited<ReturnType<typeof fakeDisk>>;
beforeEach(async () => {
  factory = new IDBFactory();
  disk = await fakeDisk();
});
afterEach(() => disk.restore());

/** A store over the test's database, as one start of the app opens it. */
async function start(legacy?: OldLocalStorage): Promise<IndexedDbConversationStore> {
  const store = new IndexedDbConversationStore({ indexedDB: factory, legacy });
  await store.ready;
  return store;
}

describe("conversation store", () => {
  it("lists newest first, gets by id, replaces a saved id and removes, across starts", async () => {
    const store = await start();
    expect(store.list()).toEqual([]);
    for (const c of [small("a", 1), small("b", 3), small("c", 2)]) expect(await store.save(c)).toBeNull();
    expect(await store.save({ ...small("a", 4), title: "again" })).toBeNull();
    expect(store.list().map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(store.list()[0]).not.toHaveProperty("messages");
    expect(await store.get("a")).toEqual({ ...small("a", 4), title: "again" });
    expect(await store.get("zzz")).toBeNull();
    expect(await store.remove("b")).toBeNull();

    const again = await start();
    expect(again.list().map((c) => c.id)).toEqual(["a", "c"]);
    expect(await again.get("c")).toEqual(small("c", 2));
  });

  it("lists the last saved first among equal times", async () => {
    const store = await start();
    for (const id of ["a", "b", "c"]) await store.save(small(id, 5));
    await store.save(small("a", 5));
    expect(store.list().map((c) => c.id)).toEqual(["a", "c", "b"]);
  });

  it("keeps 100 per agent, pushing out that agent's oldest and no one else's", async () => {
    const store = await start();
    for (let i = 1; i <= MAX_CONVERSATIONS; i++) {
      await store.save(small(`a${i}`, i, "agent-a"));
      await store.save(small(`d${i}`, i, null));
    }
    expect(await store.save(small("a101", 500, "agent-a"))).toBeNull();

    const again = await start();
    const ids = (agent: string | null) =>
      again
        .list()
        .filter((c) => c.agentId === agent)
        .map((c) => c.id);
    expect(ids("agent-a")).toHaveLength(100);
    expect(ids("agent-a")[0]).toBe("a101");
    expect(ids("agent-a")).not.toContain("a1");
    expect(await again.get("a1")).toBeNull();
    expect(ids(null)).toHaveLength(100);
    expect(ids(null)).toContain("d1");
  });

  it("writes only the saved conversation, however many are stored", async () => {
    const store = await start();
    for (let i = 0; i < 30; i++) await store.save(sampleConversation(i, { messages: 20 }));
    disk.written.length = 0;
    await store.save(sampleConversation(7, { messages: 21, updatedAt: 9_000 }));
    expect(disk.written).toEqual(["conv-7", "conv-7"]);
  });

  it("saves a 3 MB tool result without losing any other conversation", async () => {
    const store = await start();
    const others = Array.from({ length: 60 }, (_, i) =>
      sampleConversation(i, { messages: 30, agentId: i % 2 ? "agent-a" : null }),
    );
    for (const c of others) await store.save(c);
    const big = sampleConversation(99, { messages: 3, updatedAt: 10_000 });
    const result = "log line\n".repeat(333_334);
    big.messages = big.messages.map((m, i) =>
      i === 1
        ? {
            ...m,
            steps: [
              {
                id: "s",
                name: "files__read_file",
                label: "Read file",
                args: { path: "/big.log" },
                sideEffect: false,
                status: "done",
                result,
              },
            ],
          }
        : m,
    );

    expect(await store.save(big)).toBeNull();

    const again = await start();
    expect(again.list()).toHaveLength(61);
    expect((await again.get("conv-99"))?.messages[1]?.steps?.[0]?.result).toBe(result);
    expect(result.length).toBeGreaterThan(3_000_000);
    for (const c of others) expect(await again.get(c.id)).toEqual(c);
  });

  it("reports a full disk and deletes nothing, not even what the limit would push out", async () => {
    const store = await start();
    for (let i = 1; i <= MAX_CONVERSATIONS; i++) await store.save(small(`c${i}`, i));
    const before = store.list();
    disk.room = 100;

    const failure = await store.save({
      ...small("new", 1_000),
      messages: [{ id: "m", role: "user", content: "x".repeat(500) }],
    });
    expect(failure).toBe("there is no room left on the disk");
    expect(store.list()).toEqual(before);

    disk.room = Infinity;
    const again = await start();
    expect(again.list()).toEqual(before);
    expect(await again.get("c1")).toEqual(small("c1", 1));
    expect(await again.get("new")).toBeNull();
  });

  it("keeps an earlier version when an update does not fit", async () => {
    const store = await start();
    await store.save(small("a", 1));
    disk.room = 100;
    const failure = await store.save({
      ...small("a", 2),
      messages: [{ id: "m", role: "user", content: "y".repeat(500) }],
    });
    expect(failure).not.toBeNull();
    expect(store.summary("a")?.updatedAt).toBe(1);
    expect(await store.get("a")).toEqual(small("a", 1));
  });
});

describe("moving the conversations kept in local storage", () => {
  /** Old conversations filling local storage to just under its 5 MiB quota. */
  function nearlyFullOldStore(): Conversation[] {
    const list: Conversation[] = [];
    for (let i = 0; JSON.stringify(list).length < 5_100_000; i++) {
      list.push(sampleConversation(i, { messages: 24, agentId: i % 3 === 0 ? "agent-a" : null, updatedAt: 100 + i }));
    }
    list.pop();
    return list.reverse();
  }

  it("moves every conversation of a nearly full local storage, then drops the old key", async () => {
    const old = nearlyFullOldStore();
    const local = new OldLocalStorage();
    local.items.set(CONVERSATIONS_KEY, JSON.stringify(old));
    expect(local.items.get(CONVERSATIONS_KEY)!.length).toBeGreaterThan(5_000_000);
    expect(local.items.get(CONVERSATIONS_KEY)!.length).toBeLessThan(5_241_856);

    const store = await start(local);
    expect(store.openFailure()).toBeNull();
    expect(local.items.has(CONVERSATIONS_KEY)).toBe(false);
    expect(store.list().map((c) => c.id)).toEqual(old.map((c) => c.id));
    for (const c of old) expect(await store.get(c.id)).toEqual(c);
    // Moved conversations are ordinary ones from then on.
    const again = await start(local);
    expect(again.list()).toHaveLength(old.length);
  });

  it("keeps the old key when the move does not fit, and moves it all at the next start", async () => {
    const old = [
      small("a", 2),
      { ...small("b", 1), messages: [{ id: "m", role: "user" as const, content: "z".repeat(500) }] },
    ];
    const local = new OldLocalStorage();
    const text = JSON.stringify(old);
    local.items.set(CONVERSATIONS_KEY, text);
    disk.room = 100;

    const full = await start(local);
    expect(full.openFailure()).toMatch(
      /^Earlier conversations could not be moved yet \(there is no room left on the disk\)/,
    );
    expect(local.items.get(CONVERSATIONS_KEY)).toBe(text);
    expect(full.list()).toEqual([]);

    disk.room = Infinity;
    const store = await start(local);
    expect(store.openFailure()).toBeNull();
    expect(store.list().map((c) => c.id)).toEqual(["a", "b"]);
    expect(local.items.has(CONVERSATIONS_KEY)).toBe(false);
  });

  it("does not overwrite a conversation saved since an interrupted move", async () => {
    const store = await start();
    await store.save({ ...small("a", 50), title: "newer" });
    const local = new OldLocalStorage();
    local.items.set(CONVERSATIONS_KEY, JSON.stringify([small("a", 10), small("b", 5)]));
    const again = await start(local);
    expect((await again.get("a"))?.title).toBe("newer");
    expect(await again.get("b")).toEqual(small("b", 5));
  });

  it.each([
    ["is not JSON", "{"],
    ["is not a list", '{"id":"a"}'],
  ])("leaves an old key alone that %s", async (_name, text) => {
    const local = new OldLocalStorage();
    local.items.set(CONVERSATIONS_KEY, text);
    const store = await start(local);
    expect(store.list()).toEqual([]);
    expect(store.openFailure()).toBeNull();
    expect(local.items.get(CONVERSATIONS_KEY)).toBe(text);
  });
});

describe("conversation store without IndexedDB", () => {
  it("says conversations cannot be saved, and every save fails with that", async () => {
    const store = new IndexedDbConversationStore({ indexedDB: undefined });
    await store.ready;
    expect(store.openFailure()).toBe("Conversations cannot be saved: this window offers no IndexedDB.");
    expect(await store.save(small("a", 1))).toBe(store.openFailure());
    expect(store.list()).toEqual([]);
  });
});

describe("stored conversations that cannot be read", () => {
  const good = { id: "bad", title: "t", createdAt: 1, updatedAt: 2, agentId: null };
  it.each([
    ["a title that is an object", { ...good, title: { text: "t" } }],
    ["a title that is missing", { ...good, title: undefined }],
    ["an empty id", { ...good, id: "" }],
    ["an update time that is text", { ...good, updatedAt: "yesterday" }],
    ["a negative creation time", { ...good, createdAt: -5 }],
    ["an agent that is a number", { ...good, agentId: 7 }],
    ["an id that is a number", { ...good, id: 12 }],
  ])("sets aside a summary with %s, keeps it stored and lists the others", async (_, bad) => {
    await putRawRecords(factory, [{ summary: bad }, { summary: { ...good, id: "fine" } }]);
    const store = await start();
    expect(store.list().map((c) => c.id)).toEqual(["fine"]);
    expect(store.unreadable()).toBe(1);
    // A save of another conversation touches nothing of it.
    expect(await store.save(small("new", 9))).toBeNull();
    expect(await rawSummaries(factory)).toContainEqual(bad);
  });

  it.each([
    ["messages that are not a list", { text: "hi" }],
    ["a message whose content is an object", [{ id: "m", role: "user", content: { a: 1 } }]],
    ["a message of no known role", [{ id: "m", role: "system", content: "hi" }]],
    ["a step without its arguments", [{ id: "m", role: "assistant", content: "", steps: [{ id: "s", name: "n" }] }]],
    ["a route of no known tier", [{ id: "m", role: "assistant", content: "ok", route: { tier: "moon" } }]],
  ])("sets aside a conversation with %s when it is opened, and keeps it stored", async (_, messages) => {
    await putRawRecords(factory, [{ summary: good, messages, key: "bad" }]);
    const store = await start();
    expect(store.list().map((c) => c.id)).toEqual(["bad"]);
    expect(await store.get("bad")).toBeNull();
    expect(store.list()).toEqual([]);
    expect(store.unreadable()).toBe(1);
    expect(await rawSummaries(factory)).toEqual([good]);
  });

  it("reads a conversation with every optional field of every message", async () => {
    const conversation = sampleConversation(1, { messages: 12 });
    const store = await start();
    expect(await store.save(conversation)).toBeNull();
    const again = await start();
    expect(await again.get(conversation.id)).toEqual(conversation);
    expect(again.unreadable()).toBe(0);
  });

  it("moves an unreadable conversation out of local storage as it was, without listing it", async () => {
    const legacy = new OldLocalStorage();
    const bad = { ...small("bad", 2), title: ["not", "text"] };
    legacy.items.set(CONVERSATIONS_KEY, JSON.stringify([small("fine", 1), bad]));
    const store = await start(legacy);
    expect(store.list().map((c) => c.id)).toEqual(["fine"]);
    expect(store.unreadable()).toBe(1);
    expect(legacy.items.has(CONVERSATIONS_KEY)).toBe(false);
    const { messages: _, ...summary } = bad;
    expect(await rawSummaries(factory)).toContainEqual(summary);
  });
});
