import type { Bridge } from "../../../bridge";
import { clearMemory } from "../../../capabilities/memory";
import { selectAgent } from "../../../capabilities/agents";
import type { ToolApprovals } from "../../../capabilities/tools";
import type { ConversationsModel } from "../../../conversation/store";
import { toggleSharing } from "../../../network/control-plane";
import type { RecordsStore } from "../../common";

export interface WindowActionsDeps {
  bridge: Pick<Bridge, "agentsApi" | "setSettings" | "memoryWrite">;
  store: Pick<RecordsStore, "getSnapshot" | "update" | "reloadEligibility">;
  conversations: Pick<ConversationsModel, "activeId" | "select" | "startNew">;
  approvals: Pick<ToolApprovals, "resetConversation">;
}

/** What the main window's buttons, pickers and palette do; each resolves when its writing is over. */
export interface WindowActions {
  selectAgent(id: string | null): Promise<void>;
  newChat(): void;
  openConversation(id: string): void;
  toggleSharing(): Promise<void>;
  clearMemory(): Promise<void>;
}

export function windowActions({ bridge, store, conversations, approvals }: WindowActionsDeps): WindowActions {
  return {
    selectAgent: async (id) => {
      // Another agent asks again before its tools run.
      approvals.resetConversation();
      await selectAgent(id, {
        agentsApi: bridge.agentsApi,
        current: () => store.getSnapshot().agents,
        setCurrent: (agents) => store.update({ agents }),
      });
    },
    newChat: () => {
      approvals.resetConversation();
      conversations.startNew();
    },
    openConversation: (id) => {
      if (id !== conversations.activeId) approvals.resetConversation();
      conversations.select(id);
    },
    toggleSharing: async () => {
      await toggleSharing({
        bridge,
        current: () => store.getSnapshot().settings,
        show: (settings) => store.update({ settings }),
        stored: store.reloadEligibility,
      });
    },
    clearMemory: () => clearMemory(bridge),
  };
}
