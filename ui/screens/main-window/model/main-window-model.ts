import type { Bridge } from "../../../bridge";
import { WindowTurns } from "../../../capabilities/agents";
import { subscribeScheduledTurns } from "../../../capabilities/schedules";
import type { ToolApprovals } from "../../../capabilities/tools";
import type { Activity, ConversationsModel } from "../../../conversation/store";
import type { Records, RecordsStore } from "../../common";
import { type PaletteCommand, paletteCommands } from "./palette-commands";
import { readSidebarCollapsed, writeSidebarCollapsed } from "./sidebar-collapsed-store";
import { type WindowActions, windowActions } from "./window-actions";

export interface MainWindowState {
  collapsed: boolean;
  settingsOpen: boolean;
  /** The settings section shown, or shown next when the settings open. */
  section: string;
  paletteOpen: boolean;
  /** A turn is running in the open conversation. */
  busy: boolean;
  activity: Activity | null;
}

export interface MainWindowModelDeps {
  bridge: Bridge;
  records: RecordsStore;
  conversations: ConversationsModel;
  approvals: ToolApprovals;
  /** Where the sidebar's state is remembered; the web view's storage unless given. */
  sidebar?: { read(): boolean; write(collapsed: boolean): void };
}

const webViewSidebar = {
  read: () => readSidebarCollapsed(),
  write: (collapsed: boolean) => writeSidebarCollapsed(collapsed),
};

/**
 * The main window: what it shows (sidebar, settings, palette, the running turn) and what its
 * controls do. The turns read the records as they stand when each starts.
 */
export class MainWindowModel {
  private state: MainWindowState;
  private readonly listeners = new Set<() => void>();
  private readonly turns: WindowTurns;
  private readonly actions: WindowActions;
  private readonly sidebar: NonNullable<MainWindowModelDeps["sidebar"]>;

  constructor(private readonly deps: MainWindowModelDeps) {
    const { bridge, records, conversations, approvals } = deps;
    this.sidebar = deps.sidebar ?? webViewSidebar;
    this.turns = new WindowTurns({
      bridge,
      records: records.getSnapshot,
      conversation: conversations,
      approvals,
      onSchedules: (schedules) => records.update({ schedules }),
    });
    this.actions = windowActions({ bridge, store: records, conversations, approvals });
    this.state = {
      collapsed: this.sidebar.read(),
      settingsOpen: false,
      section: "assistant",
      paletteOpen: false,
      ...this.turns.getSnapshot(),
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): MainWindowState => this.state;

  /** Follows the turns and runs the scheduled ones; the result stops that and denies waiting approvals. */
  start = (): (() => void) => {
    const offTurns = this.turns.subscribe(() => this.change(this.turns.getSnapshot()));
    const offScheduled = subscribeScheduledTurns(this.deps.bridge, () => this.turns.run);
    return () => {
      offScheduled();
      offTurns();
      this.deps.approvals.denyAll();
    };
  };

  /** A prompt the user typed; resolves when its turn is over. */
  send = (text: string): Promise<void> => this.turns.send(text);

  toggleSidebar = (): void => {
    const collapsed = !this.state.collapsed;
    this.sidebar.write(collapsed);
    this.change({ collapsed });
  };

  openSettings = (section: string): void => this.change({ section, settingsOpen: true });

  /**
   * Every way out of the settings comes here: "Back to chat", a new chat, a conversation, a choice of
   * agent. The window reads its records again, changed or not by the settings; outside the settings
   * this does nothing.
   */
  closeSettings = (): void => this.leaveSettings(Promise.resolve());

  toggleSettings = (): void => (this.state.settingsOpen ? this.closeSettings() : this.openSettings(this.state.section));

  showSection = (section: string): void => this.change({ section });

  openPalette = (): void => this.change({ paletteOpen: true });

  closePalette = (): void => this.change({ paletteOpen: false });

  togglePalette = (): void => this.change({ paletteOpen: !this.state.paletteOpen });

  selectAgent = (id: string | null): Promise<void> => this.actions.selectAgent(id);

  newChat = (): void => {
    this.closeSettings();
    this.actions.newChat();
  };

  openConversation = (id: string): void => {
    this.closeSettings();
    this.actions.openConversation(id);
  };

  deleteConversation = (id: string): void => this.deps.conversations.remove(id);

  /** The palette's commands for these records. */
  commands(records: Pick<Records, "agents" | "settings">): PaletteCommand[] {
    return paletteCommands(records.agents.agents, records.settings ? records.settings.paused : null, {
      newChat: this.newChat,
      // Read once the choice is stored, or the read would bring the agent left back.
      selectAgent: (id) => this.leaveSettings(this.actions.selectAgent(id)),
      openSettings: this.openSettings,
      toggleSharing: () => void this.actions.toggleSharing(),
      clearMemory: () => void this.actions.clearMemory(),
    });
  }

  /** Closes the settings at once and reads the window's records again once `writing` has settled. */
  private leaveSettings(writing: Promise<unknown>): void {
    if (!this.state.settingsOpen) return;
    this.change({ settingsOpen: false });
    void writing.catch(() => undefined).then(() => this.deps.records.reloadRecords());
  }

  private change(part: Partial<MainWindowState>): void {
    const keys = Object.keys(part) as (keyof MainWindowState)[];
    if (keys.every((key) => Object.is(part[key], this.state[key]))) return;
    this.state = { ...this.state, ...part };
    for (const listener of [...this.listeners]) listener();
  }
}
