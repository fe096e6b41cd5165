import { describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { AgentsFile } from "../../../bridge";
import { ToolApprovals } from "../../../capabilities/tools";
import { ConversationsModel } from "../../../conversation/store";
import { ManualTimers } from "../../../conversation/store/test-support/manual-timers";
import { testConversationStore } from "../../../conversation/store/test-support/test-conversation-store";
import { RecordsStore } from "../../common";
import { MainWindowModel } from "./main-window-model";

const agents: AgentsFile = {
  agents: [{ id: "a", name: "Chef", persona: "", enabledTools: null, createdAt: 1 }],
  activeId: null,
};

function window(collapsed = false) {
  const fake = new FakeBridge().handle("agents_get", () => agents);
  const records = new RecordsStore({ bridge: fake.bridge });
  const conversations = new ConversationsModel({
    store: testConversationStore(),
    agentId: null,
    schedule: new ManualTimers().schedule,
  });
  const approvals = new ToolApprovals();
  const remembered: boolean[] = [];
  const sidebar = { read: () => collapsed, write: (c: boolean) => void remembered.push(c) };
  const model = new MainWindowModel({ bridge: fake.bridge, records, conversations, approvals, sidebar });
  return { fake, records, conversations, approvals, model, remembered };
}

describe("the main window's model", () => {
  it("starts with the remembered sidebar, and remembers each change", () => {
    const w = window(true);
    expect(w.model.getSnapshot()).toEqual({
      collapsed: true,
      settingsOpen: false,
      section: "assistant",
      paletteOpen: false,
      busy: false,
      activity: null,
    });
    w.model.toggleSidebar();
    w.model.toggleSidebar();
    expect(w.remembered).toEqual([false, true]);
    expect(w.model.getSnapshot().collapsed).toBe(true);
  });

  it("opens the settings at a section, and reads the window's records again only when they are closed", async () => {
    const w = window();
    let told = 0;
    w.model.subscribe(() => told++);
    w.model.openSettings("sharing");
    expect(w.model.getSnapshot()).toMatchObject({ settingsOpen: true, section: "sharing" });
    w.model.showSection("memory");
    expect(w.fake.callsOf("agents_get")).toHaveLength(0);
    w.model.toggleSettings();
    expect(w.model.getSnapshot()).toMatchObject({ settingsOpen: false, section: "memory" });
    await vi.waitFor(() => expect(w.records.getSnapshot().agents).toEqual(agents));
    // Settings open again at the section last shown.
    w.model.toggleSettings();
    expect(w.model.getSnapshot()).toMatchObject({ settingsOpen: true, section: "memory" });
    expect(told).toBe(4);
  });

  // Whatever the settings changed behind the window's back, each way out reads it again.
  const added: AgentsFile = {
    agents: [...agents.agents, { id: "b", name: "Coach", persona: "", enabledTools: null, createdAt: 2 }],
    activeId: null,
  };
  const leave = (w: ReturnType<typeof window>, route: string) => {
    const commands = w.model.commands({ agents: w.records.getSnapshot().agents, settings: null });
    const run = (id: string) => commands.find((c) => c.id === id)!.run();
    return {
      "Back to chat": () => w.model.toggleSettings(),
      "New chat": () => w.model.newChat(),
      "a conversation in the sidebar": () => w.model.openConversation("c1"),
      "the palette's New chat": () => run("new-chat"),
      "the palette's default assistant": () => run("agent:default"),
    }[route]!();
  };
  it.each([
    "Back to chat",
    "New chat",
    "a conversation in the sidebar",
    "the palette's New chat",
    "the palette's default assistant",
  ])("reads the window's records again when the settings are left by %s", async (route) => {
    const w = window();
    let stored = agents;
    w.fake
      .handle("agents_get", () => stored)
      .handle("agents_save", ({ payload }) => {
        stored = payload;
        return null;
      });
    w.fake.handle("schedules_list", () => []);
    w.model.openSettings("assistant");
    stored = added;
    w.fake.handle("schedules_list", () => [{ id: "s", prompt: "stretch", everyMinutes: 5 }]);
    leave(w, route);
    expect(w.model.getSnapshot().settingsOpen).toBe(false);
    await vi.waitFor(() => expect(w.records.getSnapshot().agents.agents.map((a) => a.name)).toEqual(["Chef", "Coach"]));
    await vi.waitFor(() => expect(w.records.getSnapshot().schedules).toHaveLength(1));
    expect(w.records.getSnapshot().agents.activeId).toBeNull();
  });

  it("reads the agents again only once the palette's choice of agent is stored, so the choice stays", async () => {
    const w = window();
    let stored = agents;
    w.fake.handle("agents_get", () => stored);
    const saving = w.fake.hold("agents_save");
    w.model.openSettings("tools");
    w.model
      .commands({ agents, settings: null })
      .find((c) => c.id === "agent:a")!
      .run();
    expect(w.model.getSnapshot().settingsOpen).toBe(false);
    expect(w.records.getSnapshot().agents.activeId).toBe("a");
    // The choice reads the record it writes; the window's own read waits for the write.
    await vi.waitFor(() => expect(w.fake.callsOf("agents_save")).toHaveLength(1));
    expect(w.fake.callsOf("agents_get")).toHaveLength(1);
    expect(w.fake.callsOf("schedules_list")).toHaveLength(0);
    stored = { ...added, activeId: "a" };
    saving.resolve(null);
    await vi.waitFor(() => expect(w.records.getSnapshot().agents.agents).toHaveLength(2));
    expect(w.records.getSnapshot().agents.activeId).toBe("a");
  });

  it("reads nothing when the chat is changed with the settings closed", () => {
    const w = window();
    w.model.newChat();
    w.model.openConversation(w.conversations.ensureActive());
    expect(w.fake.callsOf("agents_get")).toHaveLength(0);
    expect(w.fake.callsOf("schedules_list")).toHaveLength(0);
  });

  it("lists the palette's commands for the records, which act on the window", async () => {
    const w = window();
    const commands = w.model.commands({ agents, settings: null });
    expect(commands.some((c) => c.id === "sharing")).toBe(false);
    w.model.togglePalette();
    expect(w.model.getSnapshot().paletteOpen).toBe(true);
    w.model.closePalette();
    expect(w.model.getSnapshot().paletteOpen).toBe(false);

    w.model.openSettings("tools");
    commands.find((c) => c.id === "agent:a")!.run();
    expect(w.model.getSnapshot().settingsOpen).toBe(false);
    expect(w.records.getSnapshot().agents.activeId).toBe("a");
    commands.find((c) => c.id === "settings:org")!.run();
    expect(w.model.getSnapshot()).toMatchObject({ settingsOpen: true, section: "org" });
    await vi.waitFor(() => expect(w.fake.callsOf("agents_save")).toHaveLength(1));
  });

  it("shows a turn as busy while it runs, refuses a typed prompt meanwhile, and runs scheduled tasks while started", async () => {
    const w = window();
    w.records.update({ engine: { state: "ready", baseUrl: "http://127.0.0.1:9" } });
    const memory = w.fake.hold("memory_read");
    const stop = w.model.start();
    const turn = w.model.send("hello");
    await vi.waitFor(() => expect(w.model.getSnapshot().busy).toBe(true));
    await w.model.send("again");
    memory.resolve("");
    await turn;
    expect(w.model.getSnapshot().busy).toBe(false);
    const asked = () =>
      w.conversations
        .getSnapshot()
        .messages.filter((m) => m.role === "user")
        .map((m) => m.content);
    expect(asked()).toEqual(["hello"]);

    w.fake.emit("schedule-due", { id: "s", prompt: "stretch", everyMinutes: 5 });
    await vi.waitFor(() => expect(asked()).toEqual(["hello", "⏰ Scheduled: stretch"]));
    await vi.waitFor(() => expect(w.model.getSnapshot().busy).toBe(false));
    stop();
    expect(w.fake.listenerCount("schedule-due")).toBe(0);
  });

  it("denies the approvals still waiting when stopped", async () => {
    const w = window();
    const stop = w.model.start();
    let denied: string | null = null;
    w.approvals.pendingApprovals.set("step", (decision) => (denied = decision));
    stop();
    expect(denied).toBe("deny");
    expect(w.approvals.pendingApprovals.size).toBe(0);
  });
});
