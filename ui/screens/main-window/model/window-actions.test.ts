import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { AgentsFile } from "../../../bridge";
import { ToolApprovals } from "../../../capabilities/tools";
import { ConversationsModel } from "../../../conversation/store";
import { ManualTimers } from "../../../conversation/store/test-support/manual-timers";
import { testConversationStore } from "../../../conversation/store/test-support/test-conversation-store";
import { RecordsStore } from "../../common";
import { windowActions } from "./window-actions";

const agents: AgentsFile = {
  agents: [{ id: "a", name: "Chef", persona: "", enabledTools: null, createdAt: 1 }],
  activeId: null,
};

async function window() {
  const fake = new FakeBridge().handle("agents_get", () => agents);
  const store = new RecordsStore({ bridge: fake.bridge });
  await store.reloadRecords();
  const conversations = new ConversationsModel({
    store: testConversationStore(),
    agentId: null,
    schedule: new ManualTimers().schedule,
  });
  const approvals = new ToolApprovals();
  const actions = windowActions({ bridge: fake.bridge, store, conversations, approvals });
  return { fake, store, conversations, approvals, actions };
}

describe("the main window's actions", () => {
  it("choose an agent: the window shows it, the record stores it, and tools ask again", async () => {
    const w = await window();
    w.approvals.allowedForConversation.add("remember");
    const choosing = w.actions.selectAgent("a");
    expect(w.store.getSnapshot().agents.activeId).toBe("a");
    expect(w.approvals.allowedForConversation.size).toBe(0);
    await choosing;
    expect(w.fake.callsOf("agents_save")).toEqual([{ payload: { ...agents, activeId: "a" } }]);
    expect(w.store.getSnapshot().agents.activeId).toBe("a");
  });

  it("show the stored agent again when saving the choice fails", async () => {
    const w = await window();
    w.fake.fail("agents_save", "disk full");
    await w.actions.selectAgent("a");
    expect(w.store.getSnapshot().agents).toEqual(agents);
  });

  it("pause sharing and read the eligibility again once it is stored", async () => {
    const w = await window();
    const devices = w.fake.callsOf("get_device_info").length;
    await w.actions.toggleSharing();
    expect(w.fake.callsOf("set_settings").map((c) => c.settings.paused)).toEqual([true]);
    expect(w.store.getSnapshot().settings?.paused).toBe(true);
    expect(w.fake.callsOf("get_device_info").length).toBe(devices + 1);
  });

  it("show sharing as stored when pausing it fails", async () => {
    const w = await window();
    w.fake.fail("set_settings", "disk full");
    const devices = w.fake.callsOf("get_device_info").length;
    await w.actions.toggleSharing();
    expect(w.store.getSnapshot().settings?.paused).toBe(false);
    expect(w.fake.callsOf("get_device_info").length).toBe(devices);
  });

  it("ask again for tools in a new chat and in another conversation, not in the same one", async () => {
    const { conversations, approvals, actions } = await window();
    const allowed = approvals.allowedForConversation;
    const first = conversations.ensureActive();
    allowed.add("remember");
    actions.openConversation(first);
    expect(allowed.size).toBe(1);
    actions.newChat();
    expect(allowed.size).toBe(0);
    expect(conversations.activeId).toBeNull();

    conversations.ensureActive();
    allowed.add("remember");
    actions.openConversation(first);
    expect(allowed.size).toBe(0);
    await conversations.settled();
    expect(conversations.activeId).toBe(first);
  });

  it("clear the memory", async () => {
    const w = await window();
    await w.actions.clearMemory();
    expect(w.fake.callsOf("memory_write")).toEqual([{ content: "" }]);
  });
});
