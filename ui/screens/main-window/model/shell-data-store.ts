import type {
  Bridge,
  AgentsFile,
  ContributionSettings,
  EngineStatus,
  McpToolDescription,
  ProviderAccount,
  Schedule,
} from "../../../bridge";
import { EMPTY_AGENTS } from "../../../capabilities/agents";
import { ConnectorToolsStore } from "../../../capabilities/tools";
import { type Eligibility, type OrgPolicy, fetchEligibility, fetchOrgPolicy } from "../../../network/control-plane";

export interface ShellData {
  engine: EngineStatus;
  accounts: ProviderAccount[];
  agents: AgentsFile;
  policy: OrgPolicy | null;
  schedules: Schedule[];
  settings: ContributionSettings | null;
  eligibility: Eligibility | null;
  connectorTools: readonly McpToolDescription[];
  /** The back end's last trouble with the keyring, or null. */
  keyringProblem: string | null;
}

export const INITIAL_SHELL_DATA: ShellData = {
  engine: { state: "stopped" },
  accounts: [],
  agents: EMPTY_AGENTS,
  policy: null,
  schedules: [],
  settings: null,
  eligibility: null,
  connectorTools: [],
  keyringProblem: null,
};

/** How often the window asks whether the keyring still troubles the device key. */
export const KEYRING_POLL_MS = 30_000;

/** Calls `tick` every `ms` until the returned function is called. */
export type Every = (ms: number, tick: () => void) => () => void;

const everyInterval: Every = (ms, tick) => {
  const id = setInterval(tick, ms);
  return () => clearInterval(id);
};

export type ShellBridge = Pick<
  Bridge,
  | "getProviderAccounts"
  | "agentsApi"
  | "schedulesList"
  | "getSettings"
  | "mcpListTools"
  | "getDeviceInfo"
  | "controlPlaneUrl"
  | "signMessage"
  | "orgApi"
  | "onEngineStatus"
  | "onMcpChanged"
>;

/** The records the main window shows, read when the window opens and kept current. */
export class ShellDataStore {
  private data: ShellData = INITIAL_SHELL_DATA;
  private readonly listeners = new Set<() => void>();
  private readonly connectorTools: ConnectorToolsStore;

  constructor(
    private readonly bridge: ShellBridge,
    private readonly every: Every = everyInterval,
  ) {
    this.connectorTools = new ConnectorToolsStore(bridge);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ShellData => this.data;

  update = (change: (data: ShellData) => ShellData): void => {
    const next = change(this.data);
    if (next === this.data) return;
    this.data = next;
    for (const listener of [...this.listeners]) listener();
  };

  reloadEligibility = (): Promise<void> => this.load("eligibility", () => fetchEligibility({ bridge: this.bridge }));

  reloadKeyringProblem = (): Promise<void> =>
    this.load("keyringProblem", async () => (await this.bridge.getDeviceInfo()).keyringProblem ?? null);

  /** Reads the stored records again; resolves when every read is over. */
  reloadRecords = async (): Promise<void> => {
    await Promise.all([
      this.load("accounts", () => this.bridge.getProviderAccounts()),
      this.load("agents", () => this.bridge.agentsApi.get()),
      this.load("policy", () => fetchOrgPolicy({ bridge: this.bridge })),
      this.load("schedules", () => this.bridge.schedulesList()),
      this.load("settings", () => this.bridge.getSettings()),
      this.reloadEligibility(),
      this.reloadKeyringProblem(),
    ]);
  };

  /** Reads every record and follows the engine and connector events; returns the stop function. */
  start = (): (() => void) => {
    const offTools = this.connectorTools.subscribe(() =>
      this.update((d) => ({ ...d, connectorTools: this.connectorTools.getSnapshot() })),
    );
    const stopTools = this.connectorTools.start();
    void this.reloadRecords();
    const offEngine = this.bridge.onEngineStatus((engine) => this.update((d) => ({ ...d, engine })));
    // The back end tries the keyring again on its own; this only follows what it found.
    const stopPoll = this.every(KEYRING_POLL_MS, () => void this.reloadKeyringProblem());
    return () => {
      stopPoll();
      offEngine();
      stopTools();
      offTools();
    };
  };

  /** Loads `read` into one member; a failed read keeps what was shown. */
  private load<K extends keyof ShellData>(key: K, read: () => Promise<ShellData[K]>): Promise<void> {
    return read().then(
      (value) => this.update((d) => ({ ...d, [key]: value })),
      () => {},
    );
  }
}
