import type {
  Agent,
  AgentsFile,
  Bridge,
  ContributionSettings,
  DeviceInfo,
  EngineStatus,
  McpServerEntry,
  McpToolDescription,
  Org,
  ProviderAccount,
  Schedule,
  TelegramConfigView,
  Usage,
} from "../../../bridge";
import { errorText } from "../../../bridge";
import { AgentsEditor, EMPTY_AGENTS, installTemplate, publishAgent } from "../../../capabilities/agents";
import { forgetFact } from "../../../capabilities/memory";
import {
  editedSchedule,
  removeScheduledTask,
  replaceScheduledTask,
  type ScheduleDraft,
} from "../../../capabilities/schedules";
import { saveBotToken } from "../../../capabilities/telegram-setup";
import {
  type ConnectorsSaved,
  ConnectorToolsStore,
  memoryQueue,
  saveConnectors,
  signConnector,
  testConnector,
  type TestOutcome,
} from "../../../capabilities/tools";
import {
  type AgentTemplate,
  type Eligibility,
  type OrgPolicy,
  fetchEligibility,
  fetchOrgPolicy,
  fetchTemplates,
  joinOrg,
  saveSharingSettings,
} from "../../../network/control-plane";

/** Every record the main window and the settings screens show, each held once, as last read. */
export interface Records {
  engine: EngineStatus;
  /** null until read; the settings screens wait for it. */
  settings: ContributionSettings | null;
  /** Whether a read of the sharing settings has ended, even in failure. */
  settingsRead: boolean;
  eligibility: Eligibility | null;
  /** This month's bytes served to the network; null until read. */
  usage: Usage | null;
  /** The device, with the back end's last trouble with the keyring. */
  device: DeviceInfo | null;
  configPath: string;
  accounts: ProviderAccount[];
  memory: string;
  schedules: Schedule[];
  connectorTools: readonly McpToolDescription[];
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
  loaded: Partial<Record<keyof Records, true>>;
}

export const INITIAL_RECORDS: Records = {
  engine: { state: "stopped" },
  settings: null,
  settingsRead: false,
  eligibility: null,
  usage: null,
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

/** How often the window asks whether the keyring still troubles the device key. */
export const KEYRING_POLL_MS = 30_000;
/** How often the open settings read the Telegram record, to show a pairing made meanwhile. */
export const TELEGRAM_POLL_MS = 3000;

/** Calls `tick` every `ms` until the returned function is called. */
export type Every = (ms: number, tick: () => void) => () => void;

const everyInterval: Every = (ms, tick) => {
  const id = setInterval(tick, ms);
  return () => clearInterval(id);
};

export interface RecordsStoreDeps {
  bridge: Bridge;
  every?: Every;
  now?: () => number;
  newId?: () => string;
}

const randomId = () => crypto.randomUUID();

/**
 * The records of the window and its settings, read when the window starts and kept current: the
 * window reads its records again when the settings close, the settings read theirs when they open,
 * and every change made through here is shown at once or once stored. A failed read keeps what
 * was shown. Changes that can fail reject with the back end's error, for the screen to show.
 */
export class RecordsStore {
  private records: Records = INITIAL_RECORDS;
  private readonly listeners = new Set<() => void>();
  private readonly connectorTools: ConnectorToolsStore;
  private readonly every: Every;
  private telegramReading = false;
  /** The agents record, edited and saved whole. */
  readonly agents: AgentsEditor;

  constructor(private readonly deps: RecordsStoreDeps) {
    this.every = deps.every ?? everyInterval;
    this.connectorTools = new ConnectorToolsStore(deps.bridge);
    // The two live and go together; the tools store tells only of lists newer than the last.
    this.connectorTools.subscribe(() => this.update({ connectorTools: this.connectorTools.getSnapshot() }));
    this.agents = new AgentsEditor({
      agentsApi: deps.bridge.agentsApi,
      current: () => this.records.agents,
      show: (agents) => this.update({ agents }),
      now: deps.now,
    });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): Records => this.records;

  /** Replaces some records; listeners hear only of a real change. */
  update = (change: Partial<Records> | ((records: Records) => Partial<Records>)): void => {
    const part = typeof change === "function" ? change(this.records) : change;
    const keys = Object.keys(part) as (keyof Records)[];
    if (keys.every((key) => Object.is(part[key], this.records[key]))) return;
    this.records = { ...this.records, ...part };
    for (const listener of [...this.listeners]) listener();
  };

  /** Reads every record the window shows and follows the engine and connector events; returns the stop function. */
  start = (): (() => void) => {
    const stopTools = this.connectorTools.start();
    void this.reloadRecords();
    const offEngine = this.deps.bridge.onEngineStatus((engine) => this.update({ engine }));
    // The back end tries the keyring again on its own; this only follows what it found.
    const stopPoll = this.every(KEYRING_POLL_MS, () => void this.reloadDevice());
    return () => {
      stopPoll();
      offEngine();
      stopTools();
    };
  };

  /** Reads the records the window shows again; resolves when every read is over. */
  reloadRecords = async (): Promise<void> => {
    const { bridge } = this.deps;
    await Promise.all([
      this.read("accounts", () => bridge.getProviderAccounts()),
      this.read("agents", () => bridge.agentsApi.get()),
      this.reloadPolicy(),
      this.read("schedules", () => bridge.schedulesList()),
      this.reloadSettings(),
      this.reloadEligibility(),
      this.reloadDevice(),
    ]);
  };

  /** Reads every record the settings show and reads Telegram's every 3 s; the result stops that. */
  openSettings = (): (() => void) => {
    const { bridge } = this.deps;
    void this.reloadSettings();
    void this.reloadEligibility();
    void this.reloadDevice();
    void this.read("usage", () => bridge.usageGet());
    void this.read("configPath", () => bridge.mcpConfigPath());
    void this.read("accounts", () => bridge.getProviderAccounts());
    void this.read("memory", () => bridge.memoryRead());
    void this.read("schedules", () => bridge.schedulesList());
    void this.connectorTools.refresh();
    void this.read("servers", () => bridge.mcpGetServers());
    void this.read("agents", () => bridge.agentsApi.get());
    void this.read("org", () => bridge.orgApi.get());
    void this.reloadPolicy();
    void this.reloadTemplates();
    void this.reloadTelegram();
    return this.every(TELEGRAM_POLL_MS, () => void this.reloadTelegram());
  };

  reloadSettings = (): Promise<void> =>
    this.deps.bridge.getSettings().then(
      (settings) => this.update((r) => ({ settings, settingsRead: true, loaded: { ...r.loaded, settings: true } })),
      () => this.update({ settingsRead: true }),
    );

  reloadEligibility = (): Promise<void> => this.read("eligibility", () => fetchEligibility(this.control));

  reloadDevice = (): Promise<void> => this.read("device", () => this.deps.bridge.getDeviceInfo());

  reloadPolicy = (): Promise<void> => this.read("policy", () => fetchOrgPolicy(this.control));

  reloadTemplates = async (): Promise<void> => {
    try {
      const templates = await fetchTemplates(this.control);
      this.update({ templates, templatesError: null });
    } catch (error) {
      this.update({ templatesError: errorText(error) });
    }
  };

  /** One read at a time: a slow back end does not pile up requests. */
  reloadTelegram = async (): Promise<void> => {
    if (this.telegramReading) return;
    this.telegramReading = true;
    try {
      await this.read("telegram", () => this.deps.bridge.telegramGetConfig());
    } finally {
      this.telegramReading = false;
    }
  };

  /** The list shown changes only once the back end has stored it. */
  saveAccounts = async (next: ProviderAccount[]): Promise<void> => {
    await this.deps.bridge.setProviderAccounts(next);
    this.update({ accounts: next });
  };

  /** Saves the whole connector list; shows the list and the tools read back, as far as they were read. */
  saveConnectors = async (servers: McpServerEntry[]): Promise<ConnectorsSaved> => {
    const saved = await saveConnectors(this.deps.bridge, servers);
    this.update((r) => ({ servers: saved.servers ?? r.servers, connectorTools: saved.tools ?? r.connectorTools }));
    return saved;
  };

  testConnector = (entry: McpServerEntry): Promise<TestOutcome> => testConnector(this.deps.bridge, entry);

  /** Signs a remote connector in or out; shows the list and the tools read back, as a save does. */
  signConnector = async (id: string, signIn: boolean): Promise<ConnectorsSaved> => {
    const saved = await signConnector(this.deps.bridge, id, signIn);
    this.update((r) => ({ servers: saved.servers ?? r.servers, connectorTools: saved.tools ?? r.connectorTools }));
    return saved;
  };

  /** Each control saves the whole record at once; resolves null once stored, else the error text. */
  saveSharing = (next: ContributionSettings, refetchEligibility: boolean): Promise<string | null> =>
    saveSharingSettings(next, {
      bridge: this.deps.bridge,
      current: () => this.records.settings,
      show: (settings) => this.update({ settings }),
      stored: () => {
        if (refetchEligibility) void this.reloadEligibility();
      },
    });

  clearMemory = async (): Promise<void> => {
    await this.deps.bridge.memoryWrite("");
    this.update({ memory: "" });
  };

  /** Forgets one fact line; the memory shown is what was stored, read again first. */
  forgetFact = async (line: string): Promise<void> => {
    const memory = await forgetFact(this.deps.bridge, line, (task) => memoryQueue.run(task));
    this.update({ memory });
  };

  /**
   * Stores a task's edited prompt and timing in place of `original`. Resolves null once stored, or
   * what is wrong with the form; rejects with the back end's error.
   */
  editSchedule = async (original: Schedule, draft: ScheduleDraft): Promise<string | null> => {
    const now = (this.deps.now ?? Date.now)();
    const edited = editedSchedule(original, draft, { now, newId: (this.deps.newId ?? randomId)() });
    if ("error" in edited) return edited.error;
    await replaceScheduledTask(this.deps.bridge, original, edited.schedule, (change) =>
      this.update((r) => ({ schedules: change(r.schedules) })),
    );
    return null;
  };

  /** The task leaves the list at once; the list read next shows it again if the back end kept it. */
  removeSchedule = (id: string): Promise<void> =>
    removeScheduledTask(this.deps.bridge, id, (change) => this.update((r) => ({ schedules: change(r.schedules) })));

  /** Adds a template's agent and its schedules, each shown at once. */
  installTemplate = (template: AgentTemplate): Promise<AgentsFile> =>
    installTemplate(this.records.agents, template, {
      saveAgents: this.agents.replace,
      bridge: this.deps.bridge,
      onSchedule: (schedule) => this.update((r) => ({ schedules: [...r.schedules, schedule] })),
      now: this.deps.now,
    });

  /** Publishes an agent as a template; the template list is read again once it is published. */
  publishAgent = async (agent: Agent, options: { description: string; orgOnly: boolean }): Promise<void> => {
    await publishAgent(this.control, agent, options);
    void this.reloadTemplates();
  };

  joinOrg = async (code: string): Promise<void> => {
    const org = await joinOrg(this.control, code);
    this.update({ org });
    void this.reloadPolicy();
  };

  leaveOrg = async (): Promise<void> => {
    await this.deps.bridge.orgApi.clear();
    this.update({ org: null, policy: null });
  };

  /** Stores a newly typed bot token and turns the channel on. */
  saveTelegramToken = (text: string): Promise<void> => this.changeTelegram(() => saveBotToken(this.deps.bridge, text));

  setTelegramEnabled = (enabled: boolean): Promise<void> =>
    this.changeTelegram(() => this.deps.bridge.telegramSetConfig({ enabled }));

  clearTelegram = (): Promise<void> => this.changeTelegram(() => this.deps.bridge.telegramClear());

  private get control() {
    return { bridge: this.deps.bridge, now: this.deps.now };
  }

  /** Every change is read back, failed or not, so the card shows what the back end stored. */
  private async changeTelegram(change: () => Promise<unknown>): Promise<void> {
    try {
      await change();
    } finally {
      await this.reloadTelegram();
    }
  }

  /** Loads `read` into one record; a failed read keeps what was shown. */
  private read<K extends keyof Records>(key: K, read: () => Promise<Records[K]>): Promise<void> {
    return read().then(
      (value) => this.update((r) => ({ [key]: value, loaded: { ...r.loaded, [key]: true } }) as Partial<Records>),
      () => {},
    );
  }
}
