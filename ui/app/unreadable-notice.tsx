import { useState, useSyncExternalStore } from "react";
import type { ConversationsModel } from "../conversation/store";

/** What the window says of stored conversations it could not read; null when there are none. */
export function unreadableText(count: number): string | null {
  if (count <= 0) return null;
  return count === 1
    ? "One stored conversation could not be read. It is kept as it was, but not listed."
    : `${count} stored conversations could not be read. They are kept as they were, but not listed.`;
}

const noticeStyle = {
  position: "fixed",
  left: "50%",
  top: "12px",
  transform: "translateX(-50%)",
  zIndex: 30,
  maxWidth: "min(40rem, 92vw)",
  display: "flex",
  gap: "12px",
  alignItems: "center",
  padding: "8px 14px",
  borderRadius: "10px",
  border: "1px solid var(--line)",
  background: "var(--panel-2)",
  fontSize: "13px",
} as const;

/** Says how many stored conversations could not be read, until the user puts it away. */
export function UnreadableNotice({ conversations }: { conversations: ConversationsModel }) {
  const count = useSyncExternalStore(conversations.subscribe, () => conversations.getSnapshot().unreadable);
  const [dismissed, setDismissed] = useState(0);
  const text = count > dismissed ? unreadableText(count) : null;
  if (text === null) return null;
  return (
    <div className="unreadable-notice" role="status" style={noticeStyle}>
      <span>{text}</span>
      <button type="button" onClick={() => setDismissed(count)}>
        Dismiss
      </button>
    </div>
  );
}
