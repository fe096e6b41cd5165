import { describe, expect, it } from "vitest";
import type { Conversation } from "../store";
import { testConversationStore } from "../store/test-support/test-conversation-store";
import { ConversationSearch, HITS_PER_CONVERSATION } from "./conversation-search";

function conversation(id: string, updatedAt: number, texts: string[], agentId: string | null = null): Conversation {
  return {
    id,
    title: texts[0]?.slice(0, 20) ?? "",
    createdAt: updatedAt,
    updatedAt,
    agentId,
    messages: texts.map((content, i) => ({ id: `${id}-${i}`, role: i % 2 ? "assistant" : "user", content })),
  };
}

const marked = (parts: { text: string; match: boolean }[]) =>
  parts.map((p) => (p.match ? `[${p.text}]` : p.text)).join("");

async function searchOver(...conversations: Conversation[]) {
  const store = testConversationStore();
  await store.ready;
  for (const c of conversations) expect(await store.save(c)).toBeNull();
  const search = new ConversationSearch(store);
  await search.refresh();
  return { store, search };
}

describe("conversation search", () => {
  it("finds messages of every agent that hold every word, newest conversation first", async () => {
    const { search } = await searchOver(
      conversation("old", 1, ["Plan the Lisbon trip", "Book the flight to Lisbon early"]),
      conversation("agent", 2, ["lisbon hotels?", "Three hotels near the river"], "agent-1"),
      conversation("new", 3, ["Nothing about that city"]),
    );
    const hits = search.find("lisbon");
    expect(hits.map((h) => [h.conversationId, h.messageId])).toEqual([
      ["agent", "agent-0"],
      ["old", "old-0"],
      ["old", "old-1"],
    ]);
    expect(hits[0]?.agentId).toBe("agent-1");
    expect(marked(hits[2]?.snippet ?? [])).toBe("Book the flight to [Lisbon] early");
    expect(search.find("lisbon flight").map((h) => h.messageId)).toEqual(["old-1"]);
    expect(search.find("   ")).toEqual([]);
  });

  it("keeps a few hits per conversation and stops at the limit", async () => {
    const many = Array.from({ length: 10 }, (_, i) => `word number ${i}`);
    const { search } = await searchOver(conversation("a", 1, many), conversation("b", 2, many));
    expect(search.find("word").filter((h) => h.conversationId === "a")).toHaveLength(HITS_PER_CONVERSATION);
    expect(search.find("word", 4)).toHaveLength(4);
  });

  it("finds a conversation by its title when no message holds the words", async () => {
    const c = { ...conversation("t", 1, ["hello"]), title: "Garden plans" };
    const { search } = await searchOver(c);
    const [hit] = search.find("garden");
    expect(hit).toMatchObject({ conversationId: "t", messageId: null });
    expect(marked(hit?.title ?? [])).toBe("[Garden] plans");
  });

  it("reads again only what was saved since, and forgets what was removed", async () => {
    const { store, search } = await searchOver(conversation("a", 1, ["first text"]), conversation("b", 2, ["other"]));
    const reads: string[] = [];
    const counting = new ConversationSearch({
      list: () => store.list(),
      get: (id) => (reads.push(id), store.get(id)),
    });
    await counting.refresh();
    expect(reads.sort()).toEqual(["a", "b"]);
    reads.length = 0;
    await store.save(conversation("a", 5, ["first text", "a later answer about kites"]));
    await store.remove("b");
    await counting.refresh();
    expect(reads).toEqual(["a"]);
    expect(counting.find("kites").map((h) => h.messageId)).toEqual(["a-1"]);
    expect(counting.find("other")).toEqual([]);
    expect(search.messageCount).toBe(2);
  });
});
