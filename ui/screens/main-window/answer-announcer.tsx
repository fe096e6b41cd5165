import { useEffect, useRef, useState } from "react";
import type { ChatMessage } from "../../conversation/store";
import { answerAnnouncement } from "./model/answer-announcement";

/**
 * A polite live region, not shown, that receives an answer once it is complete: the streaming
 * text itself is in no live region, so a screen reader is not interrupted piece by piece.
 */
export function AnswerAnnouncer({ messages }: { messages: ChatMessage[] }) {
  const previous = useRef(messages);
  const [said, setSaid] = useState({ text: "", ids: [] as string[] });
  useEffect(() => {
    const text = answerAnnouncement(previous.current, messages);
    previous.current = messages;
    if (text !== null) {
      setSaid({ text, ids: messages.map((m) => m.id) });
    } else if (said.ids.length > 0 && !messages.some((m) => said.ids.includes(m.id))) {
      // Another conversation is shown: what was said of this one is no longer there to read.
      setSaid({ text: "", ids: [] });
    }
  }, [messages, said]);
  return (
    <div className="visually-hidden" role="status" aria-live="polite" aria-atomic="true" data-testid="answer-announcer">
      {said.text}
    </div>
  );
}
