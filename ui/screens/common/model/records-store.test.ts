import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { AgentsFile } from "../../../bridge";
import { INITIAL_RECORDS, KEYRING_POLL_MS, RecordsStore, TELEGRAM_POLL_MS, type Every } from "./records-store";

const agents: AgentsFile = {
  agents: [{ id: "a", name: "Chef", persona: "", enabledTools: null, createdAt: 1 }],
  activeId: "a",
};
const tool = { server: "files", name: "read_file", description: "Reads", inputSchema: {} };
const schedule = { id: "s", prompt: "p", everyMinutes: 5 };

/** Timers that tick only when told; each knows its period and whether it was stopped. */
function manualEvery() {
  const timers: { ms: number; tick: () => void; stopped: boolean }[] = [];
  const every: Every = (ms, tick) => {
    const timer = { ms, tick, stopped: false };
    timers.push(timer);
    return () => (timer.stopped = true);
  };
  const running = (ms: number) => timers.filter((t) => t.ms === ms && !t.stopped);
  return { every, timers, running, tick: (ms: number) => running(ms).forEach((t) => t.tick()) };
}

async function settled(store: RecordsStore, done: () => boolean): Promise<void> {
  // Each read answers within a few turns of the event loop; a listener tells when the last lands.
  await new Promise<void>((resolve) => {
    if (done()) return resolve();
    const off = store.subscribe(() => {
      if (!done()) return;
      off();
      resolve();
    });
  });
}

const turns = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the records store, as the window starts it", () => {
  it("reads every record when started and follows the engine and connector events until stopped", async () => {
    const fake = new FakeBridge().handle("agents_get", () => agents).handle("schedules_list", () => [schedule]);
    const store = new RecordsStore({ bridge: fake.bridge, every: manualEvery().every });
    expect(store.getSnapshot()).toBe(INITIAL_RECORDS);
    const stop = store.start();
    await settled(store, () => {
      const d = store.getSnapshot();
      return d.settings !== null && d.schedules.length === 1 && d.agents.activeId === "a";
    });
    expect(store.getSnapshot().agents).toEqual(agents);
    expect(store.getSnapshot().settingsRead).toBe(true);

    fake.emit("engine-status", { state: "ready", baseUrl: "http://127.0.0.1:9" });
    expect(store.getSnapshot().engine).toEqual({ state: "ready", baseUrl: "http://127.0.0.1:9" });
    fake.handle("mcp_list_tools", () => [tool]);
    fake.emit("mcp-changed", null);
    await settled(store, () => store.getSnapshot().connectorTools.length === 1);
    expect(store.getSnapshot().connectorTools).toEqual([tool]);

    stop();
    expect(fake.listenerCount("engine-status")).toBe(0);
    expect(fake.listenerCount("mcp-changed")).toBe(0);
  });

  it("never shows an older connector list that arrives after a newer one", async () => {
    const fake = new FakeBridge();
    const first = fake.hold("mcp_list_tools");
    const store = new RecordsStore({ bridge: fake.bridge, every: manualEvery().every });
    const stop = store.start();
    fake.handle("mcp_list_tools", () => [tool]);
    fake.emit("mcp-changed", null);
    await settled(store, () => store.getSnapshot().connectorTools.length === 1);
    first.resolve([]);
    await first.promise;
    await store.reloadRecords();
    expect(store.getSnapshot().connectorTools).toEqual([tool]);
    stop();
  });

  it("keeps what it showed when a read fails", async () => {
    const fake = new FakeBridge().handle("agents_get", () => agents);
    const store = new RecordsStore({ bridge: fake.bridge });
    await store.reloadRecords();
    expect(store.getSnapshot().agents).toEqual(agents);
    fake.fail("agents_get", "unreadable").handle("schedules_list", () => [schedule]);
    await store.reloadRecords();
    expect(store.getSnapshot().schedules).toHaveLength(1);
    expect(store.getSnapshot().agents).toEqual(agents);
  });

  it("follows the keyring's trouble with the device key while started", async () => {
    const noAnswer = "The keyring did not answer; Tolva will try again later.";
    const fake = new FakeBridge().handle("get_device_info", () => ({ deviceId: "unregistered", registered: false }));
    const timers = manualEvery();
    const store = new RecordsStore({ bridge: fake.bridge, every: timers.every });
    const problem = () => store.getSnapshot().device?.keyringProblem ?? null;
    const stop = store.start();
    await store.reloadRecords();
    expect(problem()).toBeNull();
    expect(timers.timers.map((t) => t.ms)).toEqual([KEYRING_POLL_MS]);

    fake.handle("get_device_info", () => ({ deviceId: "unregistered", registered: false, keyringProblem: noAnswer }));
    timers.tick(KEYRING_POLL_MS);
    await settled(store, () => problem() !== null);
    expect(problem()).toBe(noAnswer);

    // A failed read keeps the last answer; a good one clears it.
    fake.fail("get_device_info", "bridge gone");
    await store.reloadDevice();
    expect(problem()).toBe(noAnswer);
    fake.handle("get_device_info", () => ({ deviceId: "d-1", registered: true }));
    timers.tick(KEYRING_POLL_MS);
    await settled(store, () => problem() === null);

    stop();
    expect(timers.running(KEYRING_POLL_MS)).toEqual([]);
  });

  it("tells its listeners only of real changes", () => {
    const store = new RecordsStore({ bridge: new FakeBridge().bridge });
    let told = 0;
    store.subscribe(() => told++);
    store.update((d) => d);
    store.update((d) => ({ schedules: d.schedules }));
    store.update({ schedules: [] });
    expect(told).toBe(1);
  });
});

describe("the records store, as the settings open it", () => {
  it("reads every record when opened, and a failed read keeps what was shown", async () => {
    const fake = new FakeBridge();
    fake.handle("memory_read", () => "- Likes tea\n").fail("schedules_list", "disk gone");
    fake.handle("get_device_info", () => ({ deviceId: "abcdef123456", registered: false }));
    fake.handle("get_control_plane_url", () => "http://127.0.0.1:1");
    fake.handle("mcp_list_tools", () => [tool]);
    const timers = manualEvery();
    const store = new RecordsStore({ bridge: fake.bridge, every: timers.every });
    const shown = [schedule];
    store.update({ schedules: shown });
    const stop = store.openSettings();
    await turns();
    await turns();
    const records = store.getSnapshot();
    expect(records.settingsRead).toBe(true);
    expect(records.settings?.maxStorageBytes).toBe(21474836480);
    expect(records.memory).toBe("- Likes tea\n");
    expect(records.schedules).toBe(shown);
    expect(records.device).toEqual({ deviceId: "abcdef123456", registered: false });
    expect(records.configPath).toBe("/tmp/tolva/mcp.json");
    expect(records.usage).toEqual({ monthStart: "2026-01", bytesServed: 0, modelBytes: 0 });
    expect(records.connectorTools).toEqual([tool]);
    // Only lists that were read may be edited and saved whole.
    expect(records.loaded).toMatchObject({ accounts: true, servers: true, agents: true, memory: true });
    expect(records.loaded.schedules).toBeUndefined();
    // The template list is fetched even unregistered; an unreachable service says why.
    await expect.poll(() => store.getSnapshot().templatesError).toMatch(/./);
    expect(timers.running(TELEGRAM_POLL_MS)).toHaveLength(1);
    stop();
    expect(timers.running(TELEGRAM_POLL_MS)).toEqual([]);
  });

  it("shows the screens even when the sharing settings cannot be read", async () => {
    const fake = new FakeBridge().fail("get_settings", "no");
    const store = new RecordsStore({ bridge: fake.bridge, every: manualEvery().every });
    store.openSettings();
    await turns();
    expect(store.getSnapshot()).toMatchObject({ settings: null, settingsRead: true });
  });

  it("reads the Telegram record at once and on every tick, one read at a time", async () => {
    const fake = new FakeBridge();
    const timers = manualEvery();
    const store = new RecordsStore({ bridge: fake.bridge, every: timers.every });
    const stop = store.openSettings();
    await turns();
    expect(fake.callsOf("telegram_get_config")).toHaveLength(1);

    const held = fake.hold("telegram_get_config");
    timers.tick(TELEGRAM_POLL_MS);
    timers.tick(TELEGRAM_POLL_MS);
    expect(fake.callsOf("telegram_get_config")).toHaveLength(2);
    held.resolve({ hasToken: true, tokenMasked: "123…wxyz", enabled: true, boundChatId: 42 });
    await turns();
    expect(store.getSnapshot().telegram).toEqual({
      hasToken: true,
      tokenMasked: "123…wxyz",
      enabled: true,
      boundChatId: 42,
    });
    fake.fail("telegram_get_config", "store locked");
    timers.tick(TELEGRAM_POLL_MS);
    await turns();
    expect(store.getSnapshot().telegram?.boundChatId).toBe(42);
    stop();
  });
});

describe("the records store's changes", () => {
  it("show stored accounts and cleared memory only once the back end has them, and reject with its error", async () => {
    const fake = new FakeBridge();
    const store = new RecordsStore({ bridge: fake.bridge });
    store.update({ memory: "- Likes tea\n" });
    const account = { provider: "openai", authType: "api-key" as const, apiKey: "sk", connectedAt: 1 };

    fake.fail("set_provider_accounts", "keyring locked").fail("memory_write", "disk full");
    await expect(store.saveAccounts([account])).rejects.toThrow("keyring locked");
    await expect(store.clearMemory()).rejects.toThrow("disk full");
    expect(store.getSnapshot()).toMatchObject({ accounts: [], memory: "- Likes tea\n" });

    fake.handle("set_provider_accounts", () => null).handle("memory_write", () => null);
    await store.saveAccounts([account]);
    await store.clearMemory();
    expect(store.getSnapshot()).toMatchObject({ accounts: [account], memory: "" });
    expect(fake.callsOf("memory_write")).toEqual([{ content: "" }, { content: "" }]);
  });

  it("forget one fact on the text read again, and edit a task in its place only once it is stored", async () => {
    let memory = "- a\n- b\n- c\n";
    const fake = new FakeBridge()
      .handle("memory_read", () => memory)
      .handle("memory_write", ({ content }) => {
        memory = content;
        return null;
      });
    const store = new RecordsStore({ bridge: fake.bridge, now: () => 1000, newId: () => "edited" });
    store.update({ memory: "- a\n- b\n", schedules: [schedule, { id: "t", prompt: "q", atMs: 5000 }] });
    await store.forgetFact("- b");
    expect(store.getSnapshot().memory).toBe("- a\n- c\n");

    const draft = { prompt: "walk", kind: "every" as const, minutes: "10", at: "" };
    // What is wrong with the form is answered, and nothing is sent.
    await expect(store.editSchedule(schedule, { ...draft, minutes: "0" })).resolves.toMatch(/whole number/);
    expect(fake.callsOf("schedules_add")).toEqual([]);
    const adding = fake.hold("schedules_add");
    const editing = store.editSchedule(schedule, draft);
    expect(store.getSnapshot().schedules[0]).toBe(schedule);
    adding.resolve(null);
    await expect(editing).resolves.toBeNull();
    expect(store.getSnapshot().schedules.map((s) => [s.id, s.prompt])).toEqual([
      ["edited", "walk"],
      ["t", "q"],
    ]);
    expect(fake.callsOf("schedules_remove")).toEqual([{ id: "s" }]);
  });

  it("read the Telegram record back after every change, failed or not", async () => {
    const fake = new FakeBridge().fail("telegram_clear", "keyring locked");
    const store = new RecordsStore({ bridge: fake.bridge });
    await store.saveTelegramToken("  123:abc ");
    expect(fake.callsOf("telegram_set_config")).toEqual([{ botToken: "123:abc", enabled: true }]);
    await expect(store.clearTelegram()).rejects.toThrow("keyring locked");
    await store.setTelegramEnabled(false);
    expect(fake.callsOf("telegram_get_config")).toHaveLength(3);
    expect(store.getSnapshot().loaded.telegram).toBe(true);
  });

  it("show the saved connector list and its tools as far as they were read back", async () => {
    const entry = { id: "files", command: "npx", args: [], env: {}, enabled: true };
    const fake = new FakeBridge().handle("mcp_get_servers", () => [entry]).fail("mcp_list_tools", "busy");
    const store = new RecordsStore({ bridge: fake.bridge });
    store.update({ connectorTools: [tool] });
    expect(await store.saveConnectors([entry])).toEqual({ servers: [entry], error: "busy" });
    expect(store.getSnapshot()).toMatchObject({ servers: [entry], connectorTools: [tool] });
  });

  it("leave the organisation and its policy, and show an installed template's agent at once and its schedules", async () => {
    const fake = new FakeBridge();
    const store = new RecordsStore({ bridge: fake.bridge, now: () => 7000 });
    store.update({ org: { orgId: "acme", joinCode: "A" }, policy: { allowProviderAccounts: false }, agents });
    await store.leaveOrg();
    expect(store.getSnapshot()).toMatchObject({ org: null, policy: null });

    const installed = store.installTemplate({
      id: "t",
      name: "Coach",
      description: "",
      persona: "Motivates.",
      tools: null,
      schedules: [{ prompt: "stretch", everyMinutes: 60 }],
      installs: 0,
    });
    expect(store.getSnapshot().agents.agents.map((a) => a.name)).toEqual(["Chef", "Coach"]);
    await installed;
    expect(store.getSnapshot().schedules).toMatchObject([{ prompt: "stretch", everyMinutes: 60, lastRunMs: 7000 }]);
    expect(fake.callsOf("schedules_add")).toHaveLength(1);
    expect(fake.callsOf("agents_save").at(-1)?.payload).toEqual(store.getSnapshot().agents);
  });
});
