import { Suspense, useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { Bridge } from "../../bridge";
import type { RecordsStore } from "../common";
import { activeAgent, WindowTurns } from "../../capabilities/agents";
import { subscribeScheduledTurns } from "../../capabilities/schedules";
import { pairingCode } from "../../capabilities/telegram-setup";
import type { ToolApprovals } from "../../capabilities/tools";
import type { ConversationsModel } from "../../conversation/store";
import { routingStatusLine } from "../../conversation/routing";
import { AgentPicker } from "./agent-picker";
import { ChatInput } from "./chat-input";
import { LazyCommandPalette, LazySettingsScreen } from "./later-parts";
import { OpenConversationView } from "./open-conversation-view";
import { paletteCommands } from "./model/palette-commands";
import { Sidebar } from "./sidebar";
import { readSidebarCollapsed, writeSidebarCollapsed } from "./model/sidebar-collapsed-store";
import { StatusLine } from "./status-line";
import { useBusySeconds } from "./use-busy-seconds";
import { usePaletteShortcut } from "./use-palette-shortcut";
import { windowActions } from "./model/window-actions";
import { windowLines } from "./model/window-lines";

export interface MainWindowProps {
  bridge: Bridge;
  records: RecordsStore;
  conversations: ConversationsModel;
  approvals: ToolApprovals;
}

export function MainWindow({ bridge, records: store, conversations, approvals }: MainWindowProps) {
  const data = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const agent = activeAgent(data.agents);
  // The list and the open id only; the messages are followed by the chat itself.
  const storedList = useSyncExternalStore(conversations.subscribe, () => conversations.getSnapshot().conversations);
  const activeId = useSyncExternalStore(conversations.subscribe, () => conversations.getSnapshot().activeId);
  const turns = useMemo(
    () =>
      new WindowTurns({
        bridge,
        records: store.getSnapshot,
        conversation: conversations,
        approvals,
        onSchedules: (schedules) => store.update({ schedules }),
      }),
    [bridge, store, conversations, approvals],
  );
  const { busy, activity } = useSyncExternalStore(turns.subscribe, turns.getSnapshot);
  const seconds = useBusySeconds(busy);
  const actions = useMemo(
    () => windowActions({ bridge, store, conversations, approvals }),
    [bridge, store, conversations, approvals],
  );
  const [collapsed, setCollapsed] = useState(() => readSidebarCollapsed());
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [section, setSection] = useState("assistant");
  const [paletteOpen, setPaletteOpen] = useState(false);
  usePaletteShortcut(() => setPaletteOpen((open) => !open));

  useEffect(() => conversations.setAgent(agent?.id ?? null), [conversations, agent?.id]);
  useEffect(() => approvals.denyAll, [approvals]);
  useEffect(() => subscribeScheduledTurns(bridge, () => turns.run), [bridge, turns]);

  const openSettings = useCallback((name: string) => {
    setSection(name);
    setSettingsOpen(true);
  }, []);
  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    void store.reloadRecords();
  }, [store]);
  const selectAgent = useCallback((id: string | null) => void actions.selectAgent(id), [actions]);
  const send = useCallback((text: string) => void turns.send(text), [turns]);

  const commands = useMemo(
    () =>
      paletteCommands(data.agents.agents, data.settings ? data.settings.paused : null, {
        newChat: () => {
          setSettingsOpen(false);
          actions.newChat();
        },
        selectAgent: (id) => {
          setSettingsOpen(false);
          void actions.selectAgent(id);
        },
        openSettings,
        toggleSharing: () => void actions.toggleSharing(),
        clearMemory: () => void actions.clearMemory(),
      }),
    [actions, data.agents.agents, data.settings, openSettings],
  );

  const lines = windowLines(data, agent);
  const { engineReady } = lines;

  return (
    <div className="main-window">
      <Sidebar
        collapsed={collapsed}
        onToggle={() => {
          writeSidebarCollapsed(!collapsed);
          setCollapsed(!collapsed);
        }}
        contextLine={lines.contextLine}
        agentName={agent?.name ?? null}
        conversations={storedList}
        activeId={activeId}
        onSelect={(id) => {
          setSettingsOpen(false);
          actions.openConversation(id);
        }}
        onDelete={(id) => conversations.remove(id)}
        onNewChat={() => {
          setSettingsOpen(false);
          actions.newChat();
        }}
        onOpenPalette={() => setPaletteOpen(true)}
        footerText={lines.footerText}
        footerTooltip={lines.footerTooltip}
        engineReady={engineReady}
        onFooter={() => openSettings("sharing")}
      />
      <main className="main-column">
        <header className="main-header">
          <AgentPicker
            agents={data.agents.agents}
            active={agent}
            onSelect={selectAgent}
            onManage={() => openSettings("assistant")}
          />
          <button
            type="button"
            className="settings-button"
            onClick={() => (settingsOpen ? closeSettings() : openSettings(section))}
          >
            {settingsOpen ? "Back to chat" : "Settings"}
          </button>
        </header>
        {settingsOpen ? (
          <Suspense fallback={null}>
            <LazySettingsScreen records={store} section={section} onSection={setSection} pairingCode={pairingCode} />
          </Suspense>
        ) : (
          <div className="chat-column">
            <OpenConversationView
              conversations={conversations}
              canSend={engineReady && !busy}
              onSend={send}
              decide={approvals.decide}
            />
            <StatusLine
              activity={activity}
              busy={busy}
              seconds={seconds}
              engineText={lines.engineText}
              keyringText={lines.keyringText}
              agentName={agent?.name ?? "Tolva"}
              routingText={routingStatusLine(data.accounts, data.policy)}
              scheduleCount={data.schedules.length}
              openSettings={openSettings}
            />
            <ChatInput busy={busy} engineReady={engineReady} onSend={send} />
          </div>
        )}
      </main>
      {paletteOpen && (
        <Suspense fallback={null}>
          <LazyCommandPalette commands={commands} onClose={() => setPaletteOpen(false)} />
        </Suspense>
      )}
    </div>
  );
}
