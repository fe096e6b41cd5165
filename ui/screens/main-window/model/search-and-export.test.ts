import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { Conversation } from "../../../conversation/store";
import { testConversationStore } from "../../../conversation/store/test-support/test-conversation-store";
import { SearchAndExport } from "./search-and-export";

const stored: Conversation = {
  id: "c1",
  title: "Trip",
  createdAt: 1,
  updatedAt: 1,
  agentId: null,
  messages: [{ id: "m1", role: "user", content: "Trip" }],
};

async function world(activeId: string | null = "c1", currentAgent: string | null = null) {
  const store = testConversationStore();
  await store.ready;
  await store.save(stored);
  const fake = new FakeBridge();
  const calls: string[] = [];
  const model = new SearchAndExport({
    bridge: fake.bridge,
    conversations: {
      store,
      activeId,
      setAgent: (id) => calls.push(`setAgent ${id}`),
      flushSave: () => calls.push("flushSave"),
    },
    currentAgent: () => currentAgent,
    selectAgent: async (id) => void calls.push(`selectAgent ${id}`),
    openConversation: (id) => calls.push(`open ${id}`),
    now: () => 0,
  });
  return { model, fake, calls };
}

describe("search and export in the main window", () => {
  it.each([
    [
      "a stored conversation is open",
      "c1",
      ["search", "export-one:markdown", "export-one:json", "export-all:markdown", "export-all:json"],
    ],
    ["the open conversation is not stored yet", "new", ["search", "export-all:markdown", "export-all:json"]],
    ["no conversation is open", null, ["search", "export-all:markdown", "export-all:json"]],
  ] as const)("offers its palette commands when %s", async (_, activeId, ids) => {
    const { model } = await world(activeId);
    expect(model.commands(activeId).map((c) => c.id)).toEqual(ids);
  });

  it("stores the open conversation before searching, so the search finds it", async () => {
    const { model, calls } = await world();
    model.openSearch();
    expect(calls).toEqual(["flushSave"]);
    expect(model.getSnapshot().searchOpen).toBe(true);
  });

  it.each([
    ["of the agent shown", null, ["open c1"]],
    ["of another agent, switching to it first", "agent-2", ["selectAgent null", "setAgent null", "open c1"]],
  ] as const)("opens a conversation found %s", async (_, shownAgent, expected) => {
    const { model, calls } = await world("c1", shownAgent);
    model.openSearch();
    await model.openHit({ conversationId: "c1", agentId: null });
    expect(calls.slice(1)).toEqual(expected);
    expect(model.getSnapshot().searchOpen).toBe(false);
  });

  it.each([
    [
      "saved",
      (f: FakeBridge) => f.handle("save_export", () => "/home/me/trip.md"),
      { text: "Exported 1 conversation to /home/me/trip.md", failed: false },
    ],
    ["cancelled", (f: FakeBridge) => f.handle("save_export", () => null), null],
    [
      "failed",
      (f: FakeBridge) => f.fail("save_export", "could not save /x: Permission denied"),
      { text: "Export failed: could not save /x: Permission denied", failed: true },
    ],
  ] as const)("tells what came of an export: %s", async (_, answer, notice) => {
    const { model, fake } = await world();
    answer(fake);
    const done = model.export({ conversationId: "c1", format: "markdown" });
    expect(model.getSnapshot().exporting).toBe(true);
    await done;
    expect(model.getSnapshot()).toMatchObject({ exporting: false, notice });
  });
});
