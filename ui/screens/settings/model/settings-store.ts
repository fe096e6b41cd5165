import {
  type Bridge,
  type AgentsFile,
  type ContributionSettings,
  type DeviceInfo,
  type McpServerEntry,
  type McpToolDescription,
  type Org,
  type ProviderAccount,
  type Schedule,
  type TelegramConfigView,
  errorText,
} from "../../../bridge";
import { EMPTY_AGENTS } from "../../../capabilities/agents";
import {
  type AgentTemplate,
  type Eligibility,
  type OrgPolicy,
  fetchEligibility,
  fetchOrgPolicy,
  fetchTemplates,
} from "../../../network/control-plane";

/** Everything the settings screens show, as last read. */
export interface SettingsRecords {
  /** null until read; the screens wait for it. */
  settings: ContributionSettings | null;
  /** Whether the first read of the sharing settings has ended, even in failure. */
  settingsRead: boolean;
  eligibility: Eligibility | null;
  device: DeviceInfo | null;
  configPath: string;
  accounts: ProviderAccount[];
  memory: string;
  schedules: Schedule[];
  connectorTools: McpToolDescription[];
  servers: McpServerEntry[];
  agents: AgentsFile;
  org: Org | null;
  policy: OrgPolicy | null;
  templates: AgentTemplate[];
  templatesError: string | null;
  telegram: TelegramConfigView | null;
  /**
   * Records read at least once. Lists saved whole (accounts, connectors, agents) are not edited
   * before they are read, or a save would drop what the back end holds.
   */
  loaded: Partial<Record<keyof SettingsRecords, true>>;
}

export const INITIAL_RECORDS: SettingsRecords = {
  settings: null,
  settingsRead: false,
  eligibility: null,
  device: null,
  configPath: "",
  accounts: [],
  memory: "",
  schedules: [],
  connectorTools: [],
  servers: [],
  agents: EMPTY_AGENTS,
  org: null,
  policy: null,
  templates: [],
  templatesError: null,
  telegram: null,
  loaded: {},
};

export const TELEGRAM_POLL_MS = 3000;

export interface SettingsStoreDeps {
  bridge: Bridge;
  now?: () => number;
  setInterval?: (run: () => void, ms: number) => unknown;
  clearInterval?: (handle: unknown) => void;
}

/**
 * The settings screens' copy of the records: read when the screens open, kept current by their
 * own changes. A failed read keeps what was shown; the Telegram record is read again every 3 s.
 */
export class SettingsStore {
  private records: SettingsRecords = INITIAL_RECORDS;
  private readonly listeners = new Set<() => void>();
  private telegramReading = false;

  constructor(private readonly deps: SettingsStoreDeps) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): SettingsRecords => this.records;

  update = (change: Partial<SettingsRecords> | ((records: SettingsRecords) => Partial<SettingsRecords>)): void => {
    const partial = typeof change === "function" ? change(this.records) : change;
    this.records = { ...this.records, ...partial };
    for (const listener of this.listeners) listener();
  };

  private get control() {
    return { bridge: this.deps.bridge, now: this.deps.now };
  }

  private read<K extends keyof SettingsRecords>(key: K, read: () => Promise<SettingsRecords[K]>): Promise<void> {
    return read().then(
      (value) =>
        this.update((r) => ({ [key]: value, loaded: { ...r.loaded, [key]: true } }) as Partial<SettingsRecords>),
      () => {},
    );
  }

  /** Reads every record and starts the Telegram polling; the result stops the polling. */
  open(): () => void {
    const { bridge } = this.deps;
    void bridge.getSettings().then(
      (settings) => this.update({ settings, settingsRead: true }),
      () => this.update({ settingsRead: true }),
    );
    void this.reloadEligibility();
    void this.read("device", () => bridge.getDeviceInfo());
    void this.read("configPath", () => bridge.mcpConfigPath());
    void this.read("accounts", () => bridge.getProviderAccounts());
    void this.read("memory", () => bridge.memoryRead());
    void this.read("schedules", () => bridge.schedulesList());
    void this.read("connectorTools", () => bridge.mcpListTools());
    void this.read("servers", () => bridge.mcpGetServers());
    void this.read("agents", () => bridge.agentsApi.get());
    void this.read("org", () => bridge.orgApi.get());
    void this.reloadPolicy();
    void this.reloadTemplates();
    void this.reloadTelegram();
    const every = this.deps.setInterval ?? ((run, ms) => setInterval(run, ms));
    const stop = this.deps.clearInterval ?? ((handle) => clearInterval(handle as ReturnType<typeof setInterval>));
    const timer = every(() => void this.reloadTelegram(), TELEGRAM_POLL_MS);
    return () => stop(timer);
  }

  reloadEligibility(): Promise<void> {
    return this.read("eligibility", () => fetchEligibility(this.control));
  }

  reloadPolicy(): Promise<void> {
    return this.read("policy", () => fetchOrgPolicy(this.control));
  }

  async reloadTemplates(): Promise<void> {
    try {
      const templates = await fetchTemplates(this.control);
      this.update({ templates, templatesError: null });
    } catch (error) {
      this.update({ templatesError: errorText(error) });
    }
  }

  /** One read at a time: a slow back end does not pile up requests. */
  async reloadTelegram(): Promise<void> {
    if (this.telegramReading) return;
    this.telegramReading = true;
    try {
      await this.read("telegram", () => this.deps.bridge.telegramGetConfig());
    } finally {
      this.telegramReading = false;
    }
  }
}
