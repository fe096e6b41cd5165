import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Bridge } from "../bridge/bridge";
import { activeAgent } from "../capabilities/agent-persona";
import { clearMemory } from "../capabilities/memory-text";
import { subscribeScheduledTurns } from "../capabilities/scheduled-turns";
import { selectAgent as storeAgentChoice } from "../capabilities/select-agent";
import type { ToolApprovals } from "../capabilities/tool-approvals";
import { turnTools } from "../capabilities/turn-tools";
import type { Activity } from "../conversation/chat-types";
import type { ConversationsModel } from "../conversation/conversations-model";
import { routingStatusLine } from "../conversation/routing-status-line";
import { sendPrompt, type TurnConversation } from "../conversation/send-prompt";
import { contributionStatus } from "../network/contribution-status";
import { AgentPicker } from "./agent-picker";
import { ChatInput } from "./chat-input";
import { ChatView } from "./chat-view";
import { CommandPalette } from "./command-palette";
import { engineLine } from "./engine-line";
import { paletteCommands } from "./palette-commands";
import { SettingsPlaceholder } from "./settings-placeholder";
import { Sidebar } from "./sidebar";
import { readSidebarCollapsed, writeSidebarCollapsed } from "./sidebar-collapsed-store";
import { StatusLine } from "./status-line";
import { useFrameSnapshot } from "./use-frame-snapshot";
import type { useShellData } from "./use-shell-data";

export interface MainWindowProps {
  bridge: Bridge;
  shell: ReturnType<typeof useShellData>;
  conversations: ConversationsModel;
  approvals: ToolApprovals;
}

function turnConversation(model: ConversationsModel): TurnConversation {
  return {
    get messages() {
      return model.messages;
    },
    ensureActive: model.ensureActive,
    setMessages: model.setMessages,
    updateMessage: model.updateMessage,
  };
}

export function MainWindow({ bridge, shell, conversations, approvals }: MainWindowProps) {
  const { data, setData } = shell;
  const agent = activeAgent(data.agents);
  const snapshot = useFrameSnapshot(conversations);
  const [collapsed, setCollapsed] = useState(() => readSidebarCollapsed());
  const [busy, setBusy] = useState(false);
  const [activity, setActivity] = useState<Activity | null>(null);
  const [seconds, setSeconds] = useState(0);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [section, setSection] = useState("assistant");
  const [paletteOpen, setPaletteOpen] = useState(false);
  const running = useRef(false);
  const engineReady = data.engine.state === "ready";

  useEffect(() => conversations.setAgent(agent?.id ?? null), [conversations, agent?.id]);
  useEffect(() => approvals.denyAll, [approvals]);

  useEffect(() => {
    if (!busy) return;
    setSeconds(0);
    const started = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [busy]);

  useEffect(() => {
    const toggle = (e: KeyboardEvent) => {
      if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        setPaletteOpen((open) => !open);
      }
    };
    window.addEventListener("keydown", toggle);
    return () => window.removeEventListener("keydown", toggle);
  }, []);

  const openSettings = useCallback((name: string) => {
    setSection(name);
    setSettingsOpen(true);
  }, []);
  const closeSettings = useCallback(() => {
    setSettingsOpen(false);
    shell.reloadRecords();
  }, [shell]);

  const selectAgent = useCallback(
    (id: string | null) => {
      approvals.resetConversation();
      let current = data.agents;
      void storeAgentChoice(id, {
        agentsApi: bridge.agentsApi,
        current: () => current,
        setCurrent: (file) => {
          current = file;
          setData((d) => ({ ...d, agents: file }));
        },
      });
    },
    [approvals, bridge, data.agents, setData],
  );

  const newChat = useCallback(() => {
    approvals.resetConversation();
    conversations.startNew();
  }, [approvals, conversations]);

  // One turn in the open conversation, as the data stand now; scheduled turns come here directly.
  const runTurn = useCallback(
    (text: string) =>
      sendPrompt(
        {
          engineStatus: data.engine,
          accounts: data.accounts,
          policy: data.policy,
          conversation: turnConversation(conversations),
          bridge,
          ...turnTools({ connectorTools: data.connectorTools, agents: data.agents, approvals, bridge }),
          setBusy,
          setActivity,
          onSchedules: (schedules) => setData((d) => ({ ...d, schedules })),
        },
        text,
      ),
    [approvals, bridge, conversations, data, setData],
  );
  const currentTurn = useRef(runTurn);
  currentTurn.current = runTurn;
  useEffect(() => subscribeScheduledTurns(bridge, () => currentTurn.current), [bridge]);

  const send = useCallback(
    (text: string) => {
      if (running.current || !engineReady) return;
      running.current = true;
      void runTurn(text).finally(() => {
        running.current = false;
      });
    },
    [engineReady, runTurn],
  );

  const commands = useMemo(
    () =>
      paletteCommands(data.agents.agents, data.settings ? data.settings.paused : null, {
        newChat: () => {
          setSettingsOpen(false);
          newChat();
        },
        selectAgent: (id) => {
          setSettingsOpen(false);
          selectAgent(id);
        },
        openSettings,
        toggleSharing: () => {
          if (!data.settings) return;
          const next = { ...data.settings, paused: !data.settings.paused };
          setData((d) => ({ ...d, settings: next }));
          void bridge
            .setSettings(next)
            .then(() => shell.reloadEligibility())
            .catch(() => {});
        },
        clearMemory: () => void clearMemory(bridge),
      }),
    [bridge, data.agents.agents, data.settings, newChat, openSettings, selectAgent, setData, shell],
  );

  const engineText = engineLine(data.engine);
  const contribution = contributionStatus(data.settings, data.eligibility);
  const footerText = !engineReady
    ? (engineText ?? "Local engine")
    : contribution.contributing
      ? "Local engine ready"
      : `Local engine ready · ${contribution.short}`;
  const contextLine = !engineReady ? "Starting up" : agent ? `${agent.name} · on your Mac` : "Running on your Mac";

  return (
    <div className="main-window">
      <Sidebar
        collapsed={collapsed}
        onToggle={() => {
          writeSidebarCollapsed(!collapsed);
          setCollapsed(!collapsed);
        }}
        contextLine={contextLine}
        agentName={agent?.name ?? null}
        conversations={snapshot.conversations}
        activeId={snapshot.activeId}
        onSelect={(id) => {
          if (id !== snapshot.activeId) approvals.resetConversation();
          setSettingsOpen(false);
          conversations.select(id);
        }}
        onDelete={(id) => conversations.remove(id)}
        onNewChat={() => {
          setSettingsOpen(false);
          newChat();
        }}
        onOpenPalette={() => setPaletteOpen(true)}
        footerText={footerText}
        footerTooltip={`${footerText} - ${contribution.sentence}`}
        engineReady={engineReady}
        onFooter={() => openSettings("sharing")}
      />
      <main className="main-column">
        <header className="main-header">
          <AgentPicker agents={data.agents.agents} active={agent} onSelect={selectAgent} onManage={() => openSettings("assistant")} />
          <button type="button" className="settings-button" onClick={() => (settingsOpen ? closeSettings() : openSettings(section))}>
            {settingsOpen ? "Back to chat" : "Settings"}
          </button>
        </header>
        {settingsOpen ? (
          <SettingsPlaceholder section={section} />
        ) : (
          <div className="chat-column">
            <ChatView messages={snapshot.messages} canSend={engineReady && !busy} onSend={send} decide={approvals.decide} />
            <StatusLine
              activity={activity}
              busy={busy}
              seconds={seconds}
              engineText={engineText}
              agentName={agent?.name ?? "Tolva"}
              routingText={routingStatusLine(data.accounts, data.policy)}
              scheduleCount={data.schedules.length}
              openSettings={openSettings}
            />
            <ChatInput busy={busy} engineReady={engineReady} onSend={send} />
          </div>
        )}
      </main>
      {paletteOpen && <CommandPalette commands={commands} onClose={() => setPaletteOpen(false)} />}
    </div>
  );
}
