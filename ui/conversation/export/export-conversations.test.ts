import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { Conversation } from "../store";
import { testConversationStore } from "../store/test-support/test-conversation-store";
import { exportConversations } from "./export-conversations";

function conversation(id: string, text: string, updatedAt: number): Conversation {
  return {
    id,
    title: text,
    createdAt: updatedAt,
    updatedAt,
    agentId: id === "b" ? "agent-1" : null,
    messages: [{ id: `${id}-1`, role: "user", content: text }],
  };
}

async function world() {
  const store = testConversationStore();
  await store.ready;
  await store.save(conversation("a", "Alpha words", 1));
  await store.save(conversation("b", "Beta words", 2));
  const fake = new FakeBridge();
  return { store, fake, deps: { bridge: fake.bridge, source: store, now: () => 0 } };
}

describe("exporting conversations", () => {
  it("saves one conversation under its own name and answers where it went", async () => {
    const { fake, deps } = await world();
    fake.handle("save_export", () => "/home/me/alpha.md");
    const outcome = await exportConversations({ conversationId: "a", format: "markdown" }, deps);
    expect(outcome).toEqual({ kind: "saved", path: "/home/me/alpha.md", count: 1 });
    const [args] = fake.callsOf("save_export");
    expect(args?.suggestedName).toBe("tolva-alpha-words.md");
    expect(args?.content).toContain("Alpha words");
    expect(args?.content).not.toContain("Beta words");
  });

  it("saves every agent's conversations together", async () => {
    const { fake, deps } = await world();
    fake.handle("save_export", () => "/tmp/all.json");
    const outcome = await exportConversations({ conversationId: null, format: "json" }, deps);
    expect(outcome).toMatchObject({ kind: "saved", count: 2 });
    const content = JSON.parse(fake.callsOf("save_export")[0]?.content ?? "");
    expect(content.conversations.map((c: Conversation) => c.id).sort()).toEqual(["a", "b"]);
  });

  it.each([
    ["a closed dialog", (f: FakeBridge) => f.handle("save_export", () => null), "a", { kind: "cancelled" }],
    [
      "a failed write",
      (f: FakeBridge) => f.fail("save_export", "could not save /x: Permission denied"),
      "a",
      { kind: "failed", message: "could not save /x: Permission denied" },
    ],
    [
      "a conversation not saved yet",
      (f: FakeBridge) => f.handle("save_export", () => "/never"),
      "unsaved",
      { kind: "failed", message: "this conversation is not saved yet" },
    ],
  ] as const)("reports %s", async (_, setUp, id, expected) => {
    const { fake, deps } = await world();
    setUp(fake);
    expect(await exportConversations({ conversationId: id, format: "markdown" }, deps)).toEqual(expected);
    if (id === "unsaved") expect(fake.callsOf("save_export")).toEqual([]);
  });
});
