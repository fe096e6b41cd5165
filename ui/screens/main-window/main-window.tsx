import { Suspense, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { Bridge } from "../../bridge";
import { activeAgent } from "../../capabilities/agents";
import { telegramPairing } from "../../capabilities/telegram-setup";
import type { ToolApprovals } from "../../capabilities/tools";
import type { ConversationsModel } from "../../conversation/store";
import { routingStatusLine } from "../../conversation/routing";
import { ErrorBoundary, type RecordsStore } from "../common";
import { AgentPicker } from "./agent-picker";
import { ChatInput } from "./chat-input";
import { ExportNotice } from "./export-notice";
import { LazyCommandPalette, LazySearchPanel, LazySettingsScreen } from "./later-parts";
import { MainWindowModel } from "./model/main-window-model";
import { SearchAndExport } from "./model/search-and-export";
import { OpenConversationView } from "./open-conversation-view";
import { Sidebar } from "./sidebar";
import { StatusLine } from "./status-line";
import { useBusySeconds } from "./use-busy-seconds";
import { usePaletteShortcut } from "./use-palette-shortcut";
import { windowLines } from "./model/window-lines";
import { retryEngine } from "./model/engine-retry";
import "./visually-hidden.css";

export interface MainWindowProps {
  bridge: Bridge;
  records: RecordsStore;
  conversations: ConversationsModel;
  approvals: ToolApprovals;
}

export function MainWindow({ bridge, records, conversations, approvals }: MainWindowProps) {
  const [model] = useState(() => new MainWindowModel({ bridge, records, conversations, approvals }));
  useEffect(() => model.start(), [model]);
  const view = useSyncExternalStore(model.subscribe, model.getSnapshot);
  const [finder] = useState(
    () =>
      new SearchAndExport({
        bridge,
        conversations,
        currentAgent: () => activeAgent(records.getSnapshot().agents)?.id ?? null,
        selectAgent: model.selectAgent,
        openConversation: model.openConversation,
      }),
  );
  const found = useSyncExternalStore(finder.subscribe, finder.getSnapshot);
  const data = useSyncExternalStore(records.subscribe, records.getSnapshot);
  const agent = activeAgent(data.agents);
  // The list and the open id only; the messages are followed by the chat itself.
  const storedList = useSyncExternalStore(conversations.subscribe, () => conversations.getSnapshot().conversations);
  const activeId = useSyncExternalStore(conversations.subscribe, () => conversations.getSnapshot().activeId);
  const { busy, activity } = view;
  const seconds = useBusySeconds(busy);
  usePaletteShortcut(model.togglePalette);

  const { agents, settings } = data;
  const commands = useMemo(
    () => [...model.commands({ agents, settings }), ...finder.commands(activeId)],
    [model, finder, agents, settings, activeId],
  );
  const lines = windowLines(data, agent);
  const { engineReady } = lines;

  return (
    <div className="main-window">
      <ErrorBoundary part="The sidebar">
        <Sidebar
          collapsed={view.collapsed}
          onToggle={model.toggleSidebar}
          contextLine={lines.contextLine}
          agentName={agent?.name ?? null}
          conversations={storedList}
          activeId={activeId}
          onSelect={model.openConversation}
          onDelete={model.deleteConversation}
          onNewChat={model.newChat}
          onOpenPalette={model.openPalette}
          onSearch={finder.openSearch}
          footerText={lines.footerText}
          footerTooltip={lines.footerTooltip}
          engineReady={engineReady}
          onFooter={() => model.openSettings("sharing")}
        />
      </ErrorBoundary>
      <main className="main-column">
        <header className="main-header">
          <h1 className="visually-hidden">Tolva</h1>
          <AgentPicker
            agents={data.agents.agents}
            active={agent}
            onSelect={(id) => void model.selectAgent(id)}
            onManage={() => model.openSettings("assistant")}
          />
          <button type="button" className="settings-button" onClick={model.toggleSettings}>
            {view.settingsOpen ? "Back to chat" : "Settings"}
          </button>
        </header>
        {view.settingsOpen ? (
          <ErrorBoundary part="The settings" leave={{ label: "Back to chat", run: model.toggleSettings }}>
            <Suspense fallback={null}>
              <LazySettingsScreen
                records={records}
                section={view.section}
                onSection={model.showSection}
                pairing={telegramPairing}
              />
            </Suspense>
          </ErrorBoundary>
        ) : (
          <ErrorBoundary part="The chat" leave={{ label: "New chat", run: model.newChat }}>
            <div className="chat-column">
              <OpenConversationView
                conversations={conversations}
                canSend={engineReady && !busy}
                onSend={model.send}
                decide={approvals.decide}
              />
              <ExportNotice state={found} onDismiss={finder.dismissNotice} />
              <StatusLine
                activity={activity}
                busy={busy}
                seconds={seconds}
                engineText={lines.engineText}
                onRetryEngine={data.engine.state === "error" ? () => void retryEngine(bridge) : undefined}
                keyringText={lines.keyringText}
                agentName={agent?.name ?? "Tolva"}
                routingText={routingStatusLine(data.accounts, data.policy)}
                scheduleCount={data.schedules.length}
                openSettings={model.openSettings}
              />
              <ChatInput busy={busy} engineReady={engineReady} onSend={model.send} />
            </div>
          </ErrorBoundary>
        )}
      </main>
      {view.paletteOpen && (
        <ErrorBoundary part="The command palette" leave={{ label: "Close", run: model.closePalette }}>
          <Suspense fallback={null}>
            <LazyCommandPalette commands={commands} onClose={model.closePalette} />
          </Suspense>
        </ErrorBoundary>
      )}
      {found.searchOpen && (
        <ErrorBoundary part="The search" leave={{ label: "Close", run: finder.closeSearch }}>
          <Suspense fallback={null}>
            <LazySearchPanel
              source={finder.source}
              onOpen={(hit) => void finder.openHit(hit)}
              onClose={finder.closeSearch}
            />
          </Suspense>
        </ErrorBoundary>
      )}
    </div>
  );
}
