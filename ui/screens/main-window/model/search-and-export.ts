import type { Bridge } from "../../../bridge";
import { exportConversations, type ExportOutcome, type ExportRequest } from "../../../conversation/export";
import type { SearchHit } from "../../../conversation/search";
import type { ConversationsModel } from "../../../conversation/store";
import type { PaletteCommand } from "./palette-commands";

export interface SearchAndExportState {
  searchOpen: boolean;
  /** What the last export came to, until the user dismisses it. */
  notice: { text: string; failed: boolean } | null;
  exporting: boolean;
}

export interface SearchAndExportDeps {
  bridge: Pick<Bridge, "saveExport">;
  conversations: Pick<ConversationsModel, "store" | "activeId" | "setAgent" | "flushSave">;
  /** The agent the window shows now. */
  currentAgent(): string | null;
  selectAgent(id: string | null): Promise<void>;
  openConversation(id: string): void;
  now?: () => number;
}

function noticeOf(outcome: ExportOutcome): SearchAndExportState["notice"] {
  if (outcome.kind === "cancelled") return null;
  if (outcome.kind === "failed") return { text: `Export failed: ${outcome.message}`, failed: true };
  const what = outcome.count === 1 ? "1 conversation" : `${outcome.count} conversations`;
  return { text: `Exported ${what} to ${outcome.path}`, failed: false };
}

/** The search over every conversation, opening what it finds, and exporting conversations. */
export class SearchAndExport {
  private state: SearchAndExportState = { searchOpen: false, notice: null, exporting: false };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: SearchAndExportDeps) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): SearchAndExportState => this.state;

  get source() {
    return this.deps.conversations.store;
  }

  openSearch = (): void => {
    // What the open conversation holds is stored first, so the search finds it too.
    this.deps.conversations.flushSave();
    this.change({ searchOpen: true });
  };

  closeSearch = (): void => this.change({ searchOpen: false });

  /** Opens the conversation of a hit, switching first to the agent it belongs to. */
  openHit = async (hit: Pick<SearchHit, "conversationId" | "agentId">): Promise<void> => {
    this.change({ searchOpen: false });
    if (hit.agentId !== this.deps.currentAgent()) {
      await this.deps.selectAgent(hit.agentId);
      // The window follows the agent on its next render; the conversation is opened now.
      this.deps.conversations.setAgent(hit.agentId);
    }
    this.deps.openConversation(hit.conversationId);
  };

  export = async (request: ExportRequest): Promise<void> => {
    if (this.state.exporting) return;
    this.change({ exporting: true, notice: null });
    const outcome = await exportConversations(request, {
      bridge: this.deps.bridge,
      source: this.deps.conversations.store,
      now: this.deps.now,
    });
    this.change({ exporting: false, notice: noticeOf(outcome) });
  };

  dismissNotice = (): void => this.change({ notice: null });

  /** The palette's search and export commands; exporting this chat needs one to be open. */
  commands(activeId: string | null): PaletteCommand[] {
    const commands: PaletteCommand[] = [
      { id: "search", label: "Search conversations", group: "Chat", run: this.openSearch },
    ];
    if (activeId !== null && this.deps.conversations.store.summary(activeId)) {
      for (const [format, name] of [
        ["markdown", "Markdown"],
        ["json", "JSON"],
      ] as const) {
        commands.push({
          id: `export-one:${format}`,
          label: `Export this conversation as ${name}`,
          group: "Export",
          run: () => void this.export({ conversationId: activeId, format }),
        });
      }
    }
    for (const [format, name] of [
      ["markdown", "Markdown"],
      ["json", "JSON"],
    ] as const) {
      commands.push({
        id: `export-all:${format}`,
        label: `Export all conversations as ${name}`,
        group: "Export",
        run: () => void this.export({ conversationId: null, format }),
      });
    }
    return commands;
  }

  private change(part: Partial<SearchAndExportState>): void {
    this.state = { ...this.state, ...part };
    for (const listener of [...this.listeners]) listener();
  }
}
