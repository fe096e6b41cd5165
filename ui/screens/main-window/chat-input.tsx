import { useLayoutEffect, useRef, useState } from "react";

export const INPUT_MAX_HEIGHT_PX = 180;

/** The prompt box: Enter sends the trimmed text, Shift+Enter makes a new line. */
export function ChatInput({
  busy,
  engineReady,
  onSend,
}: {
  busy: boolean;
  engineReady: boolean;
  onSend(text: string): void;
}) {
  const [text, setText] = useState("");
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, INPUT_MAX_HEIGHT_PX)}px`;
  }, [text]);
  const send = () => {
    const trimmed = text.trim();
    if (trimmed === "" || busy || !engineReady) return;
    setText("");
    onSend(trimmed);
  };
  return (
    <div className="chat-input">
      <textarea
        ref={area}
        rows={1}
        value={text}
        disabled={!engineReady}
        placeholder="Ask Tolva anything…"
        aria-label="Message"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            send();
          }
        }}
      />
      <button
        type="button"
        className="primary send"
        disabled={busy || !engineReady || text.trim() === ""}
        onClick={send}
      >
        {busy ? "…" : "Send"}
      </button>
    </div>
  );
}
