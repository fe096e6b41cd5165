import { useSyncExternalStore } from "react";
import type { ConversationsModel } from "../conversation/store";

const bannerStyle = {
  position: "fixed",
  left: "50%",
  bottom: "96px",
  transform: "translateX(-50%)",
  zIndex: 30,
  maxWidth: "min(40rem, 92vw)",
  padding: "8px 14px",
  borderRadius: "10px",
  border: "1px solid var(--danger)",
  background: "var(--panel-2)",
  fontSize: "13px",
} as const;

/** Says so, over everything, while conversations are not being saved. */
export function StorageErrorBanner({ conversations }: { conversations: ConversationsModel }) {
  const error = useSyncExternalStore(conversations.subscribe, () => conversations.getSnapshot().storageError);
  if (error === null) return null;
  return (
    <p className="storage-error" role="alert" style={bannerStyle}>
      {error}
    </p>
  );
}
