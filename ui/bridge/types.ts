// Records that cross the bridge, with the member names the back end reads and writes.
// Integers are JSON numbers; u64 values above 2^53 lose precision in the page.

export type EngineState = "stopped" | "downloading" | "starting" | "ready" | "error";

export interface EngineStatus {
  state: EngineState;
  modelId?: string;
  detail?: string;
  baseUrl?: string;
  /** Sent as a bearer token on every engine request; present with `baseUrl`. */
  apiKey?: string;
}

export interface ContributionSettings {
  shareCompute: boolean;
  onlyWhilePluggedIn: boolean;
  onlyWhileIdle: boolean;
  maxGpuPercent: number;
  maxStorageBytes: number;
  maxMonthlyBandwidthBytes: number;
  paused: boolean;
}

export interface Usage {
  monthStart: string;
  bytesServed: number;
  modelBytes: number;
}

export type ProviderAuthType = "api-key" | "subscription-token";

export interface ProviderAccount {
  provider: string;
  authType: ProviderAuthType | string;
  apiKey?: string;
  token?: string;
  connectedAt: number;
}

export interface Org {
  orgId: string;
  joinCode: string;
}

export interface Agent {
  id: string;
  name: string;
  persona: string;
  /** null: the agent has no tool list of its own. */
  enabledTools: string[] | null;
  createdAt: number;
}

export interface AgentsFile {
  agents: Agent[];
  activeId: string | null;
}

export interface Schedule {
  id: string;
  prompt: string;
  atMs?: number;
  everyMinutes?: number;
  lastRunMs?: number;
}

export interface TelegramConfigView {
  hasToken: boolean;
  tokenMasked?: string;
  boundChatId?: number;
  /** The Telegram user who paired the chat: in a group, the only member answered. */
  boundUserId?: number;
  enabled: boolean;
  /** The last Telegram update handled for this bot, so none is handled again after a restart. */
  lastUpdateId?: number;
}

/** Arguments of telegramSetConfig: each member is optional and sent only when given. */
export interface TelegramConfigUpdate {
  botToken?: string;
  enabled?: boolean;
  boundChatId?: number;
  boundUserId?: number;
  lastUpdateId?: number;
}

export interface DeviceInfo {
  deviceId: string;
  registered: boolean;
  /** Why the device key could not be read from the keyring the last time; absent when it could. */
  keyringProblem?: string;
}

export interface HostState {
  onAcPower: boolean;
  idleSeconds: number;
  freeDiskBytes: number;
}

export interface HardwareProbe {
  chip: string;
  memoryBytes: number;
  platform: string;
}

export interface McpServerEntry {
  id: string;
  command: string;
  args: string[];
  /** Values are always empty when received; an empty value sent back keeps the stored one. */
  env: Record<string, string>;
  enabled: boolean;
  /** Sent only: a renamed variable's new name to its stored name, whose value a blank value keeps. */
  envFrom?: Record<string, string>;
  /** A remote connector's address; it then has no command, arguments or variables. */
  url?: string;
  /** A remote connector's header fields, masked like `env`. */
  headers?: Record<string, string>;
  /** Sent only: as `envFrom`, for header fields. */
  headersFrom?: Record<string, string>;
  /** Received only, for a remote connector: whether sign-in tokens are kept for it. */
  signedIn?: boolean;
}

export interface McpTestResult {
  ok: boolean;
  tools: string[];
  error?: string;
}

/** What a connector says of its tool's behaviour; hints only, never a reason to skip approval. */
export interface McpToolAnnotations {
  title?: string;
  readOnlyHint?: boolean;
  destructiveHint?: boolean;
  idempotentHint?: boolean;
  openWorldHint?: boolean;
}

/** One tool of a connector, as listed by mcpListTools. */
export interface McpToolDescription {
  server: string;
  name: string | null;
  description: string | null;
  inputSchema: unknown;
  annotations?: McpToolAnnotations;
}

/** A connector tool's result that carries images: the text for the model, the images for the chat. */
export interface McpToolOutput {
  text: string;
  images: ToolImage[];
}

/** An image of a tool result, in base64. */
export interface ToolImage {
  mimeType: string;
  data: string;
}

/** Payloads of the three events the back end emits. */
export interface BridgeEvents {
  "engine-status": EngineStatus;
  "mcp-changed": null;
  "schedule-due": Schedule;
}

export type BridgeEventName = keyof BridgeEvents;
