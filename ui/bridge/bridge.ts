import type { Transport } from "./transport";
import type {
  AgentsFile,
  ContributionSettings,
  DeviceInfo,
  EngineStatus,
  HardwareProbe,
  HostState,
  McpServerEntry,
  McpTestResult,
  McpToolDescription,
  McpToolOutput,
  Org,
  ProviderAccount,
  Schedule,
  TelegramConfigUpdate,
  TelegramConfigView,
  Usage,
} from "./types";

export interface AgentsApi {
  get(): Promise<AgentsFile>;
  save(payload: AgentsFile): Promise<null>;
}

export interface OrgApi {
  get(): Promise<Org | null>;
  set(org: Org): Promise<null>;
  clear(): Promise<null>;
}

export interface ConnectorsApi {
  list(): Promise<McpServerEntry[]>;
  save(servers: McpServerEntry[]): Promise<null>;
  test(server: McpServerEntry): Promise<McpTestResult>;
}

/** The page's view of the back end: one method per command, plus the three events. */
export interface Bridge {
  probeHardware(): Promise<HardwareProbe>;
  engineStatus(): Promise<EngineStatus>;
  startEngine(): Promise<EngineStatus>;
  getSettings(): Promise<ContributionSettings>;
  setSettings(settings: ContributionSettings): Promise<null>;
  hostState(): Promise<HostState>;
  usageGet(): Promise<Usage>;
  usageAddBytes(bytes: number): Promise<null>;
  termsAccepted(): Promise<boolean>;
  acceptTerms(): Promise<null>;
  getProviderAccounts(): Promise<ProviderAccount[]>;
  setProviderAccounts(accounts: ProviderAccount[]): Promise<null>;
  memoryRead(): Promise<string>;
  memoryWrite(content: string): Promise<null>;
  schedulesList(): Promise<Schedule[]>;
  schedulesAdd(schedule: Schedule): Promise<null>;
  schedulesRemove(id: string): Promise<null>;
  agentsGet(): Promise<AgentsFile>;
  agentsSave(payload: AgentsFile): Promise<null>;
  orgGet(): Promise<Org | null>;
  orgSet(org: Org): Promise<null>;
  orgClear(): Promise<null>;
  telegramGetConfig(): Promise<TelegramConfigView>;
  telegramSetConfig(update: TelegramConfigUpdate): Promise<null>;
  telegramGetToken(): Promise<string>;
  telegramClear(): Promise<null>;
  getDeviceInfo(): Promise<DeviceInfo>;
  mcpListTools(): Promise<McpToolDescription[]>;
  /** The tool's text, or its text and images when the result has images. */
  mcpCallTool(server: string, name: string, args: unknown): Promise<string | McpToolOutput>;
  mcpConfigPath(): Promise<string>;
  mcpGetServers(): Promise<McpServerEntry[]>;
  mcpSetServers(servers: McpServerEntry[]): Promise<null>;
  mcpTestServer(server: McpServerEntry): Promise<McpTestResult>;
  /** Signs in to a remote connector in the system browser; ends when the sign-in does. */
  mcpSignIn(server: string): Promise<null>;
  mcpSignOut(server: string): Promise<null>;
  signMessage(message: string): Promise<string>;
  controlPlaneUrl(): Promise<string>;
  /** Asks where to save `content` and writes it there: the path written, or null when cancelled. */
  saveExport(suggestedName: string, content: string): Promise<string | null>;

  onEngineStatus(listener: (status: EngineStatus) => void): () => void;
  onMcpChanged(listener: () => void): () => void;
  onScheduleDue(listener: (schedule: Schedule) => void): () => void;

  readonly agentsApi: AgentsApi;
  readonly orgApi: OrgApi;
  readonly connectorsApi: ConnectorsApi;
}

const none = {} as Record<string, never>;

/** Members that are undefined are left out, so the back end sees them as absent. */
function definedMembers<T extends object>(value: T): T {
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    if (member !== undefined) out[key] = member;
  }
  return out as T;
}

export function createBridge(transport: Transport): Bridge {
  const call = transport.invoke.bind(transport);
  const bridge: Omit<Bridge, "agentsApi" | "orgApi" | "connectorsApi"> = {
    probeHardware: () => call("probe_hardware", none),
    engineStatus: () => call("engine_status", none),
    startEngine: () => call("start_engine", none),
    getSettings: () => call("get_settings", none),
    setSettings: (settings) => call("set_settings", { settings }),
    hostState: () => call("host_state", none),
    usageGet: () => call("usage_get", none),
    usageAddBytes: (bytes) => call("usage_add_bytes", { bytes }),
    termsAccepted: () => call("terms_accepted", none),
    acceptTerms: () => call("accept_terms", none),
    getProviderAccounts: () => call("get_provider_accounts", none),
    setProviderAccounts: (accounts) => call("set_provider_accounts", { accounts }),
    memoryRead: () => call("memory_read", none),
    memoryWrite: (content) => call("memory_write", { content }),
    schedulesList: () => call("schedules_list", none),
    schedulesAdd: (schedule) => call("schedules_add", { schedule }),
    schedulesRemove: (id) => call("schedules_remove", { id }),
    agentsGet: () => call("agents_get", none),
    agentsSave: (payload) => call("agents_save", { payload }),
    orgGet: () => call("org_get", none),
    orgSet: (org) => call("org_set", { org }),
    orgClear: () => call("org_clear", none),
    telegramGetConfig: () => call("telegram_get_config", none),
    telegramSetConfig: (update) => call("telegram_set_config", definedMembers(update)),
    telegramGetToken: () => call("telegram_get_token", none),
    telegramClear: () => call("telegram_clear", none),
    getDeviceInfo: () => call("get_device_info", none),
    mcpListTools: () => call("mcp_list_tools", none),
    // A JSON argument list cannot carry undefined; an absent tool input is sent as an empty object.
    mcpCallTool: (server, name, args) => call("mcp_call_tool", { server, name, args: args ?? {} }),
    mcpConfigPath: () => call("mcp_config_path", none),
    mcpGetServers: () => call("mcp_get_servers", none),
    mcpSetServers: (servers) => call("mcp_set_servers", { servers }),
    mcpTestServer: (server) => call("mcp_test_server", { server }),
    mcpSignIn: (server) => call("mcp_sign_in", { server }),
    mcpSignOut: (server) => call("mcp_sign_out", { server }),
    signMessage: (message) => call("sign_message", { message }),
    controlPlaneUrl: () => call("get_control_plane_url", none),
    saveExport: (suggestedName, content) => call("save_export", { suggestedName, content }),

    onEngineStatus: (listener) => transport.listen("engine-status", listener),
    onMcpChanged: (listener) => transport.listen("mcp-changed", () => listener()),
    onScheduleDue: (listener) => transport.listen("schedule-due", listener),
  };
  return {
    ...bridge,
    agentsApi: { get: bridge.agentsGet, save: bridge.agentsSave },
    orgApi: { get: bridge.orgGet, set: bridge.orgSet, clear: bridge.orgClear },
    connectorsApi: {
      list: bridge.mcpGetServers,
      save: bridge.mcpSetServers,
      test: bridge.mcpTestServer,
    },
  };
}
