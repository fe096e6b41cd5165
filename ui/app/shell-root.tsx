import { useEffect, useState, useSyncExternalStore } from "react";
import type { Bridge } from "../bridge";
import { ToolApprovals } from "../capabilities/tools";
import { browserConversationStore, ConversationsModel } from "../conversation/store";
import { useSaveBeforeExit } from "./use-save-before-exit";
import { preloadLaterParts, MainWindow, useRecordsStore } from "../screens/main-window";
import { type BackgroundStarters, TermsGate, TermsScreen } from "../screens/terms";
import { StorageErrorBanner } from "./storage-error-banner";

/** The whole window: nothing until the terms are known, then the terms screen or the main window. */
export function ShellRoot({ bridge, background }: { bridge: Bridge; background: BackgroundStarters }) {
  const records = useRecordsStore(bridge);
  const [gate] = useState(
    () => new TermsGate({ bridge, background, showEngine: (engine) => records.update({ engine }) }),
  );
  const terms = useSyncExternalStore(gate.subscribe, gate.getSnapshot);
  const [conversations] = useState(() => new ConversationsModel({ store: browserConversationStore(), agentId: null }));
  const [approvals] = useState(() => new ToolApprovals());
  useSaveBeforeExit(conversations);
  useEffect(() => void gate.check().then(preloadLaterParts), [gate]);

  if (terms === "unknown") return null;
  if (terms === "not-accepted") return <TermsScreen accept={gate.accept} />;
  return (
    <>
      <MainWindow bridge={bridge} records={records} conversations={conversations} approvals={approvals} />
      <StorageErrorBanner conversations={conversations} />
    </>
  );
}
