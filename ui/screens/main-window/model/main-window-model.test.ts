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

    // A new chat, another conversation or the palette's choice of agent leave the settings, reading nothing.
    const reads = w.fake.callsOf("agents_get").length;
    w.model.newChat();
    expect(w.model.getSnapshot().settingsOpen).toBe(false);
    w.model.openSettings("tools");
    w.model.openConversation(w.conversations.ensureActive());
    expect(w.model.getSnapshot().settingsOpen).toBe(false);
    expect(w.fake.callsOf("agents_get").length).toBe(reads);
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
