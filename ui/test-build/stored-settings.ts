// The records the settings screens edit, kept in the page the way the back end keeps its files:
// connector variable values never come back, and a blank value keeps the stored one.
import type { FakeBridge } from "../bridge/test-support/fake-bridge";
import type {
  CommandName,
  ContributionSettings,
  DeviceInfo,
  McpServerEntry,
  McpTestResult,
  McpToolDescription,
  Org,
  ProviderAccount,
  Schedule,
  TelegramConfigView,
} from "../bridge";

export interface StoredSettingsSetup {
  settings?: ContributionSettings;
  accounts?: ProviderAccount[];
  /** Connectors with their real variable values. */
  servers?: McpServerEntry[];
  connectorTools?: McpToolDescription[];
  /** What "Test" answers, by connector name. */
  testResults?: Record<string, McpTestResult>;
  device?: DeviceInfo;
  org?: Org | null;
  controlPlaneUrl?: string;
  telegram?: TelegramConfigView;
  schedules?: Schedule[];
  /** Commands that fail with the given message. */
  failures?: Partial<Record<CommandName, string>>;
}

const masked = (entry: McpServerEntry): McpServerEntry => ({
  ...entry,
  env: Object.fromEntries(Object.keys(entry.env).map((name) => [name, ""])),
});

export function storeSettings(fake: FakeBridge, setup: StoredSettingsSetup): void {
  let servers = setup.servers ?? [];
  let accounts = setup.accounts ?? [];
  let org = setup.org ?? null;
  let schedules = setup.schedules ?? [];
  if (setup.settings) {
    let settings = setup.settings;
    fake
      .handle("get_settings", () => settings)
      .handle("set_settings", (args) => {
        settings = args.settings;
        return null;
      });
  }
  fake
    .handle("get_provider_accounts", () => accounts)
    .handle("set_provider_accounts", (args) => {
      accounts = args.accounts;
      return null;
    })
    .handle("mcp_get_servers", () => servers.map(masked))
    .handle("mcp_set_servers", (args) => {
      const stored = new Map(servers.map((s) => [s.id, s]));
      const next = new Map<string, McpServerEntry>();
      for (const entry of args.servers) {
        const id = entry.id.trim();
        if (id === "" || entry.command.trim() === "") continue;
        const before = stored.get(id)?.env ?? {};
        const env = Object.fromEntries(
          Object.entries(entry.env).map(([k, v]) => [k, v === "" && k in before ? before[k]! : v]),
        );
        next.set(id, { ...entry, id, env });
      }
      servers = [...next.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
      fake.emit("mcp-changed", null);
      return null;
    })
    .handle(
      "mcp_test_server",
      ({ server }) => setup.testResults?.[server.id] ?? { ok: false, tools: [], error: `no connector ${server.id}` },
    )
    .handle("org_get", () => org)
    .handle("org_set", (args) => {
      org = args.org;
      return null;
    })
    .handle("org_clear", () => {
      org = null;
      return null;
    })
    .handle("schedules_list", () => schedules)
    .handle("schedules_remove", ({ id }) => {
      schedules = schedules.filter((s) => s.id !== id);
      return null;
    });
  if (setup.connectorTools) {
    const tools = setup.connectorTools;
    fake.handle("mcp_list_tools", () => tools.filter((t) => servers.some((s) => s.id === t.server && s.enabled)));
  }
  if (setup.device) fake.handle("get_device_info", () => setup.device!);
  if (setup.controlPlaneUrl) {
    fake.handle("get_control_plane_url", () => setup.controlPlaneUrl!);
    // Any signature will do: the control plane refuses it, as it would a stranger's.
    fake.handle("sign_message", () => "not-a-signature");
  }
  let telegram: TelegramConfigView = setup.telegram ?? { hasToken: false, enabled: false };
  fake
    .handle("telegram_get_config", () => telegram)
    .handle("telegram_set_config", (update) => {
      const token = update.botToken;
      if (token !== undefined)
        telegram = {
          hasToken: token !== "",
          tokenMasked: `${token.slice(0, 3)}…${token.slice(-2)}`,
          enabled: telegram.enabled,
        };
      if (update.enabled !== undefined) telegram = { ...telegram, enabled: update.enabled };
      if (update.boundChatId !== undefined) telegram = { ...telegram, boundChatId: update.boundChatId };
      return null;
    })
    .handle("telegram_clear", () => {
      telegram = { hasToken: false, enabled: false };
      return null;
    });
  for (const [command, message] of Object.entries(setup.failures ?? {})) fake.fail(command as CommandName, message);
  (window as unknown as { storedServers: () => McpServerEntry[] }).storedServers = () => servers;
}
