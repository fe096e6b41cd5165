import { memo } from "react";
import type { ApprovalDecision } from "../../capabilities/tools";
import type { ConversationsModel } from "../../conversation/store";
import { AnswerAnnouncer } from "./answer-announcer";
import { ChatView } from "./chat-view";
import { useFrameSnapshot } from "./use-frame-snapshot";

/**
 * The open conversation's messages. It follows the model on its own, so a streamed piece renders
 * the chat alone and not the whole window.
 */
export const OpenConversationView = memo(function OpenConversationView({
  conversations,
  canSend,
  onSend,
  decide,
}: {
  conversations: ConversationsModel;
  canSend: boolean;
  onSend(text: string): void;
  decide(id: string, decision: ApprovalDecision): void;
}) {
  const { messages } = useFrameSnapshot(conversations);
  return (
    <>
      <ChatView messages={messages} canSend={canSend} onSend={onSend} decide={decide} />
      <AnswerAnnouncer messages={messages} />
    </>
  );
});
