// Conversations: their types, their storage, and the model the window reads.
export type { Activity, ChatMessage, Conversation, ToolStep } from "./chat-types";
export {
  browserConversationStore,
  CONVERSATIONS_KEY,
  type ConversationSummary,
  IndexedDbConversationStore,
} from "./conversation-store";
export { ConversationsModel, type ConversationsSnapshot } from "./conversations-model";
export { makeTitle } from "./make-title";
