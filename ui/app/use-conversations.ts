import { useEffect, useState } from "react";
import { browserConversationStore, ConversationsModel } from "../conversation/store";
import { useSaveBeforeExit } from "./use-save-before-exit";

/**
 * The window's conversations, stored in the web view and showing those of the given agent (null
 * for the default assistant); a waiting save is written before the app ends. Only the model is
 * returned: the parts that show it follow it themselves, so a streamed piece does not render the
 * whole window.
 */
export function useConversations(agentId: string | null, given?: ConversationsModel): ConversationsModel {
  const [own] = useState(() => given ?? new ConversationsModel({ store: browserConversationStore(), agentId }));
  const model = given ?? own;
  useEffect(() => model.setAgent(agentId), [model, agentId]);
  useSaveBeforeExit(model);
  return model;
}
