import { describe, expect, it } from "vitest";
import type { Bridge } from "./bridge";
import { COMMAND_NAMES, SHELL_COMMAND_NAMES, type CommandName } from "./commands";
import { FakeBridge } from "./test-support/fake-bridge";
import type { McpServerEntry, Schedule } from "./types";

const settings = {
  shareCompute: false,
  onlyWhilePluggedIn: true,
  onlyWhileIdle: false,
  maxGpuPercent: 10,
  maxStorageBytes: 1,
  maxMonthlyBandwidthBytes: 2,
  paused: true,
};
const schedule: Schedule = { id: "s1", prompt: "hi", everyMinutes: 5 };
const server: McpServerEntry = { id: "fs", command: "npx", args: ["-y"], env: { K: "" }, enabled: true };
const agents = { agents: [], activeId: null };

// Each page method, how the page calls it, and what must reach the back end.
const cases: [string, (b: Bridge) => Promise<unknown>, CommandName, unknown][] = [
  ["probeHardware", (b) => b.probeHardware(), "probe_hardware", {}],
  ["engineStatus", (b) => b.engineStatus(), "engine_status", {}],
  ["startEngine", (b) => b.startEngine(), "start_engine", {}],
  ["getSettings", (b) => b.getSettings(), "get_settings", {}],
  ["setSettings", (b) => b.setSettings(settings), "set_settings", { settings }],
  ["hostState", (b) => b.hostState(), "host_state", {}],
  ["usageGet", (b) => b.usageGet(), "usage_get", {}],
  ["usageAddBytes", (b) => b.usageAddBytes(42), "usage_add_bytes", { bytes: 42 }],
  ["termsAccepted", (b) => b.termsAccepted(), "terms_accepted", {}],
  ["acceptTerms", (b) => b.acceptTerms(), "accept_terms", {}],
  ["getProviderAccounts", (b) => b.getProviderAccounts(), "get_provider_accounts", {}],
  [
    "setProviderAccounts",
    (b) => b.setProviderAccounts([{ provider: "anthropic", authType: "api-key", apiKey: "k", connectedAt: 1 }]),
    "set_provider_accounts",
    { accounts: [{ provider: "anthropic", authType: "api-key", apiKey: "k", connectedAt: 1 }] },
  ],
  ["memoryRead", (b) => b.memoryRead(), "memory_read", {}],
  ["memoryWrite", (b) => b.memoryWrite(""), "memory_write", { content: "" }],
  ["schedulesList", (b) => b.schedulesList(), "schedules_list", {}],
  ["schedulesAdd", (b) => b.schedulesAdd(schedule), "schedules_add", { schedule }],
  ["schedulesRemove", (b) => b.schedulesRemove("s1"), "schedules_remove", { id: "s1" }],
  ["agentsApi.get", (b) => b.agentsApi.get(), "agents_get", {}],
  ["agentsApi.save", (b) => b.agentsApi.save(agents), "agents_save", { payload: agents }],
  ["orgApi.get", (b) => b.orgApi.get(), "org_get", {}],
  ["orgApi.set", (b) => b.orgApi.set({ orgId: "o", joinCode: "j" }), "org_set", { org: { orgId: "o", joinCode: "j" } }],
  ["orgApi.clear", (b) => b.orgApi.clear(), "org_clear", {}],
  ["telegramGetConfig", (b) => b.telegramGetConfig(), "telegram_get_config", {}],
  [
    "telegramSetConfig with only a chat",
    (b) => b.telegramSetConfig({ boundChatId: -100, botToken: undefined }),
    "telegram_set_config",
    { boundChatId: -100 },
  ],
  ["telegramGetToken", (b) => b.telegramGetToken(), "telegram_get_token", {}],
  ["telegramClear", (b) => b.telegramClear(), "telegram_clear", {}],
  ["getDeviceInfo", (b) => b.getDeviceInfo(), "get_device_info", {}],
  ["mcpListTools", (b) => b.mcpListTools(), "mcp_list_tools", {}],
  [
    "mcpCallTool",
    (b) => b.mcpCallTool("fs", "read", { path: "/x" }),
    "mcp_call_tool",
    { server: "fs", name: "read", args: { path: "/x" } },
  ],
  [
    "mcpCallTool without input",
    (b) => b.mcpCallTool("fs", "list", undefined),
    "mcp_call_tool",
    { server: "fs", name: "list", args: {} },
  ],
  ["mcpConfigPath", (b) => b.mcpConfigPath(), "mcp_config_path", {}],
  ["connectorsApi.list", (b) => b.connectorsApi.list(), "mcp_get_servers", {}],
  ["connectorsApi.save", (b) => b.connectorsApi.save([server]), "mcp_set_servers", { servers: [server] }],
  ["connectorsApi.test", (b) => b.connectorsApi.test(server), "mcp_test_server", { server }],
  ["mcpSignIn", (b) => b.mcpSignIn("docs"), "mcp_sign_in", { server: "docs" }],
  ["mcpSignOut", (b) => b.mcpSignOut("docs"), "mcp_sign_out", { server: "docs" }],
  ["signMessage", (b) => b.signMessage("a|b"), "sign_message", { message: "a|b" }],
  ["controlPlaneUrl", (b) => b.controlPlaneUrl(), "get_control_plane_url", {}],
  ["saveExport", (b) => b.saveExport("a.md", "# A"), "save_export", { suggestedName: "a.md", content: "# A" }],
];

describe("bridge methods", () => {
  it.each(cases)("%s sends its command and arguments", async (_name, call, command, args) => {
    const fake = new FakeBridge();
    fake.handle(command, () => null as never);
    await call(fake.bridge);
    expect(fake.calls).toEqual([{ command, args }]);
  });

  it("covers every command of the back end", () => {
    const covered = new Set(cases.map(([, , command]) => command));
    expect([...covered].sort()).toEqual([...COMMAND_NAMES, ...SHELL_COMMAND_NAMES].sort());
    expect(COMMAND_NAMES).toHaveLength(37);
  });

  it("passes results through and rejects with the back end's error text", async () => {
    const fake = new FakeBridge();
    fake.handle("engine_status", () => ({ state: "ready", modelId: "m", baseUrl: "http://127.0.0.1:8317" }));
    fake.fail("accept_terms", "Permission denied");
    await expect(fake.bridge.engineStatus()).resolves.toEqual({
      state: "ready",
      modelId: "m",
      baseUrl: "http://127.0.0.1:8317",
    });
    await expect(fake.bridge.acceptTerms()).rejects.toThrow(/^Permission denied$/);
  });

  it("wrappers are the same calls as the plain methods", () => {
    const { bridge } = new FakeBridge();
    expect(bridge.agentsApi.get).toBe(bridge.agentsGet);
    expect(bridge.connectorsApi.test).toBe(bridge.mcpTestServer);
    expect(bridge.orgApi.clear).toBe(bridge.orgClear);
  });
});

describe("bridge events", () => {
  it("delivers each event to its own listeners until they unsubscribe", () => {
    const fake = new FakeBridge();
    const statuses: unknown[] = [];
    const due: unknown[] = [];
    let changed = 0;
    const offStatus = fake.bridge.onEngineStatus((s) => statuses.push(s));
    fake.bridge.onScheduleDue((s) => due.push(s));
    fake.bridge.onMcpChanged(() => changed++);

    fake.emit("engine-status", { state: "starting", modelId: "m" });
    fake.emit("mcp-changed", null);
    fake.emit("schedule-due", { ...schedule, lastRunMs: 7 });
    offStatus();
    fake.emit("engine-status", { state: "ready" });

    expect(statuses).toEqual([{ state: "starting", modelId: "m" }]);
    expect(due).toEqual([{ ...schedule, lastRunMs: 7 }]);
    expect(changed).toBe(1);
    expect(fake.listenerCount("engine-status")).toBe(0);
  });
});
