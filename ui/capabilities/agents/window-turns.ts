import type { AgentsFile, EngineStatus, McpToolDescription, ProviderAccount, Schedule } from "../../bridge";
import type { PolicyFields } from "../../conversation/clients";
import type { Activity } from "../../conversation/store";
import { sendPrompt, type TurnContext, type TurnConversation } from "../../conversation/turn";
import type { ToolApprovals } from "../tools";
import { turnTools, type TurnToolsInput } from "./turn-tools";

/** The records a turn reads when it starts. */
export interface TurnRecords {
  engine: EngineStatus;
  accounts: readonly ProviderAccount[];
  policy: PolicyFields | null;
  connectorTools: readonly McpToolDescription[];
  agents: AgentsFile;
}

export interface TurnProgress {
  busy: boolean;
  activity: Activity | null;
}

export interface WindowTurnsDeps {
  bridge: TurnContext["bridge"] & TurnToolsInput["bridge"];
  /** The records as they stand now. */
  records(): TurnRecords;
  conversation: TurnConversation;
  approvals: ToolApprovals;
  /** Receives the schedule list read again at the end of each turn. */
  onSchedules(schedules: Schedule[]): void;
  /** Clocks, ids and addresses for tests. */
  turnOptions?: Pick<TurnContext, "now" | "newId" | "promptSetting" | "apiBases" | "warn">;
}

/**
 * The main window's turns: each reads the records as they stand when it starts, and the window
 * follows their progress through subscribe/getSnapshot.
 */
export class WindowTurns {
  private progress: TurnProgress = { busy: false, activity: null };
  private readonly listeners = new Set<() => void>();
  /** A prompt typed by the user is running; scheduled turns do not count. */
  private sending = false;

  constructor(private readonly deps: WindowTurnsDeps) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): TurnProgress => this.progress;

  /** One turn in the open conversation; scheduled turns come here directly. */
  run = (text: string): Promise<void> => this.turn(text, () => {});

  private turn(text: string, beforeIdle: () => void): Promise<void> {
    const records = this.deps.records();
    const { bridge, approvals } = this.deps;
    return sendPrompt(
      {
        engineStatus: records.engine,
        accounts: records.accounts,
        policy: records.policy,
        conversation: this.deps.conversation,
        bridge,
        ...turnTools({ connectorTools: records.connectorTools, agents: records.agents, approvals, bridge }),
        setBusy: (busy) => {
          if (!busy) beforeIdle();
          this.change({ busy });
        },
        setActivity: (activity) => this.change({ activity }),
        onSchedules: this.deps.onSchedules,
        ...this.deps.turnOptions,
      },
      text,
    );
  }

  /**
   * A prompt the user typed: ignored while another one runs or when the engine is not ready.
   * Resolves when its turn is over.
   */
  send = async (text: string): Promise<void> => {
    if (this.sending || this.deps.records().engine.state !== "ready") return;
    this.sending = true;
    // The window takes the next prompt as soon as it shows this one is over, while the turn
    // still reads the schedule list again; from then on the flag is the next prompt's.
    let over = false;
    const idle = () => {
      over = true;
      this.sending = false;
    };
    try {
      await this.turn(text, idle);
    } catch {
      // The turn shows its own failures in the chat.
    } finally {
      if (!over) idle();
    }
  };

  private change(part: Partial<TurnProgress>): void {
    this.progress = { ...this.progress, ...part };
    for (const listener of [...this.listeners]) listener();
  }
}
