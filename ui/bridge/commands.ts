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

/** Arguments and result of every back-end command, by command name. */
export interface CommandMap {
  probe_hardware: { args: Record<string, never>; result: HardwareProbe };
  engine_status: { args: Record<string, never>; result: EngineStatus };
  start_engine: { args: Record<string, never>; result: EngineStatus };
  get_settings: { args: Record<string, never>; result: ContributionSettings };
  set_settings: { args: { settings: ContributionSettings }; result: null };
  host_state: { args: Record<string, never>; result: HostState };
  usage_get: { args: Record<string, never>; result: Usage };
  usage_add_bytes: { args: { bytes: number }; result: null };
  terms_accepted: { args: Record<string, never>; result: boolean };
  accept_terms: { args: Record<string, never>; result: null };
  get_provider_accounts: { args: Record<string, never>; result: ProviderAccount[] };
  set_provider_accounts: { args: { accounts: ProviderAccount[] }; result: null };
  memory_read: { args: Record<string, never>; result: string };
  memory_write: { args: { content: string }; result: null };
  schedules_list: { args: Record<string, never>; result: Schedule[] };
  schedules_add: { args: { schedule: Schedule }; result: null };
  schedules_remove: { args: { id: string }; result: null };
  agents_get: { args: Record<string, never>; result: AgentsFile };
  agents_save: { args: { payload: AgentsFile }; result: null };
  org_get: { args: Record<string, never>; result: Org | null };
  org_set: { args: { org: Org }; result: null };
  org_clear: { args: Record<string, never>; result: null };
  telegram_get_config: { args: Record<string, never>; result: TelegramConfigView };
  telegram_set_config: { args: TelegramConfigUpdate; result: null };
  telegram_get_token: { args: Record<string, never>; result: string };
  telegram_clear: { args: Record<string, never>; result: null };
  get_device_info: { args: Record<string, never>; result: DeviceInfo };
  mcp_list_tools: { args: Record<string, never>; result: McpToolDescription[] };
  mcp_call_tool: { args: { server: string; name: string; args: unknown }; result: string | McpToolOutput };
  mcp_config_path: { args: Record<string, never>; result: string };
  mcp_get_servers: { args: Record<string, never>; result: McpServerEntry[] };
  mcp_set_servers: { args: { servers: McpServerEntry[] }; result: null };
  mcp_test_server: { args: { server: McpServerEntry }; result: McpTestResult };
  mcp_sign_in: { args: { server: string }; result: null };
  mcp_sign_out: { args: { server: string }; result: null };
  sign_message: { args: { message: string }; result: string };
  get_control_plane_url: { args: Record<string, never>; result: string };
  save_export: { args: { suggestedName: string; content: string }; result: string | null };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]["args"];
export type CommandResult<C extends CommandName> = CommandMap[C]["result"];

/** Every command name of the command table, in its order. */
export const COMMAND_NAMES: readonly CommandName[] = [
  "probe_hardware",
  "engine_status",
  "start_engine",
  "get_settings",
  "set_settings",
  "host_state",
  "usage_get",
  "usage_add_bytes",
  "terms_accepted",
  "accept_terms",
  "get_provider_accounts",
  "set_provider_accounts",
  "memory_read",
  "memory_write",
  "schedules_list",
  "schedules_add",
  "schedules_remove",
  "agents_get",
  "agents_save",
  "org_get",
  "org_set",
  "org_clear",
  "telegram_get_config",
  "telegram_set_config",
  "telegram_get_token",
  "telegram_clear",
  "get_device_info",
  "mcp_list_tools",
  "mcp_call_tool",
  "mcp_config_path",
  "mcp_get_servers",
  "mcp_set_servers",
  "mcp_test_server",
  "mcp_sign_in",
  "mcp_sign_out",
  "sign_message",
  "get_control_plane_url",
];

/** Commands the window's shell adds beside the command table: they need its dialogs. */
export const SHELL_COMMAND_NAMES: readonly CommandName[] = ["save_export"];
