import { useEffect, useState, useSyncExternalStore } from "react";
import type { Bridge } from "../bridge";
import { ToolApprovals } from "../capabilities/tools";
import { activeAgent } from "../capabilities/agents";
import { useConversations } from "./use-conversations";
import { preloadLaterParts, MainWindow, useRecordsStore } from "../screens/main-window";
import { type BackgroundStarters, TermsGate, TermsScreen } from "../screens/terms";
import { ErrorBoundary } from "../screens/common";
import { StorageErrorBanner } from "./storage-error-banner";
import { UnreadableNotice } from "./unreadable-notice";

/** The whole window: nothing until the terms are known, then the terms screen or the main window. */
export function ShellRoot({ bridge, background }: { bridge: Bridge; background: BackgroundStarters }) {
  const records = useRecordsStore(bridge);
  const [gate] = useState(
    () => new TermsGate({ bridge, background, showEngine: (engine) => records.update({ engine }) }),
  );
  const terms = useSyncExternalStore(gate.subscribe, gate.getSnapshot);
  // The window shows the conversations of the agent that is active.
  const agentId = useSyncExternalStore(records.subscribe, () => activeAgent(records.getSnapshot().agents)?.id ?? null);
  const conversations = useConversations(agentId);
  const [approvals] = useState(() => new ToolApprovals());
  useEffect(() => void gate.check().then(preloadLaterParts), [gate]);

  if (terms === "unknown") return null;
  if (terms === "not-accepted") {
    return (
      <ErrorBoundary part="The terms">
        <TermsScreen accept={gate.accept} />
      </ErrorBoundary>
    );
  }
  return (
    <>
      <ErrorBoundary part="The window">
        <MainWindow bridge={bridge} records={records} conversations={conversations} approvals={approvals} />
      </ErrorBoundary>
      <StorageErrorBanner conversations={conversations} />
      <UnreadableNotice conversations={conversations} />
    </>
  );
}
