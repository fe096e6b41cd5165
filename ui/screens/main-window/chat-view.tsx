import { useEffect, useRef } from "react";
import type { ChatMessage } from "../../conversation/store";
import type { ApprovalDecision } from "../../capabilities/tools";
import { AssistantMessage } from "./assistant-message";
import { EmptyChat } from "./empty-chat";

export function ChatView({
  messages,
  canSend,
  onSend,
  decide,
}: {
  messages: ChatMessage[];
  canSend: boolean;
  onSend(text: string): void;
  decide(id: string, decision: ApprovalDecision): void;
}) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ block: "end" });
  }, [messages]);
  if (messages.length === 0) return <EmptyChat disabled={!canSend} onSend={onSend} />;
  return (
    <div className="messages">
      {messages.map((m) =>
        m.role === "user" ? (
          <div key={m.id} className="user-bubble">
            {m.content}
          </div>
        ) : (
          <AssistantMessage key={m.id} message={m} decide={decide} />
        ),
      )}
      <div ref={end} />
    </div>
  );
}
