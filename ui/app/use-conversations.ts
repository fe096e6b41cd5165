import { useEffect, useState, useSyncExternalStore } from "react";
import {
  browserConversationStore,
  ConversationsModel,
  type ConversationsSnapshot,
  type MessagesUpdate,
} from "../conversation/store";
import { useSaveBeforeExit } from "./use-save-before-exit";

export interface ConversationsView extends ConversationsSnapshot {
  setMessages(update: MessagesUpdate): void;
  select(id: string): void;
  startNew(): void;
  remove(id: string): void;
  ensureActive(): string;
  /** The model itself, for the turn runner that updates messages by id. */
  model: ConversationsModel;
}

/** The main window's conversations of the given agent (null for the default assistant). */
export function useConversations(agentId: string | null, given?: ConversationsModel): ConversationsView {
  const [own] = useState(() => given ?? new ConversationsModel({ store: browserConversationStore(), agentId }));
  const model = given ?? own;
  useEffect(() => model.setAgent(agentId), [model, agentId]);
  useSaveBeforeExit(model);
  const snapshot = useSyncExternalStore(model.subscribe, model.getSnapshot);
  return {
    ...snapshot,
    setMessages: model.setMessages,
    select: model.select,
    startNew: model.startNew,
    remove: model.remove,
    ensureActive: model.ensureActive,
    model,
  };
}
