import { useEffect, useRef, useState } from "react";
import type { ChatMessage } from "../../conversation/store";
import { answerAnnouncement } from "./model/answer-announcement";

/**
 * A polite live region, not shown, that receives an answer once it is complete: the streaming
 * text itself is in no live region, so a screen reader is not interrupted piece by piece.
 */
export function AnswerAnnouncer({ messages }: { messages: ChatMessage[] }) {
  const previous = useRef(messages);
  const [said, setSaid] = useState("");
  useEffect(() => {
    const text = answerAnnouncement(previous.current, messages);
    previous.current = messages;
    if (text !== null) setSaid(text);
  }, [messages]);
  return (
    <div className="visually-hidden" role="status" aria-live="polite" aria-atomic="true" data-testid="answer-announcer">
      {said}
    </div>
  );
}
