import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import { SettingsStore, TELEGRAM_POLL_MS } from "./settings-store";

function manualTimers() {
  const timers = new Map<number, () => void>();
  let next = 0;
  return {
    setInterval: (run: () => void, ms: number) => {
      expect(ms).toBe(TELEGRAM_POLL_MS);
      timers.set(++next, run);
      return next;
    },
    clearInterval: (handle: unknown) => timers.delete(handle as number),
    tick: () => [...timers.values()].forEach((run) => run()),
    count: () => timers.size,
  };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the settings store", () => {
  it("reads every record when opened, and a failed read keeps what was shown", async () => {
    const fake = new FakeBridge();
    fake.handle("memory_read", () => "- Likes tea\n").fail("schedules_list", "disk gone");
    fake.handle("get_device_info", () => ({ deviceId: "abcdef123456", registered: false }));
    fake.handle("get_control_plane_url", () => "http://127.0.0.1:1");
    const timers = manualTimers();
    const store = new SettingsStore({ bridge: fake.bridge, ...timers });
    const shown = [{ id: "s", prompt: "p", everyMinutes: 5 }];
    store.update({ schedules: shown });
    const stop = store.open();
    await settled();
    await settled();
    const records = store.getSnapshot();
    expect(records.settingsRead).toBe(true);
    expect(records.settings?.maxStorageBytes).toBe(21474836480);
    expect(records.memory).toBe("- Likes tea\n");
    expect(records.schedules).toBe(shown);
    expect(records.device).toEqual({ deviceId: "abcdef123456", registered: false });
    expect(records.configPath).toBe("/tmp/tolva/mcp.json");
    // Only lists that were read may be edited and saved whole.
    expect(records.loaded).toMatchObject({ accounts: true, servers: true, agents: true, memory: true });
    expect(records.loaded.schedules).toBeUndefined();
    // The template list is fetched even unregistered; an unreachable service says why.
    await expect.poll(() => store.getSnapshot().templatesError).toMatch(/./);
    stop();
    expect(timers.count()).toBe(0);
  });

  it("shows the screens even when the sharing settings cannot be read", async () => {
    const fake = new FakeBridge().fail("get_settings", "no");
    const store = new SettingsStore({ bridge: fake.bridge, ...manualTimers() });
    store.open();
    await settled();
    expect(store.getSnapshot()).toMatchObject({ settings: null, settingsRead: true });
  });

  it("reads the Telegram record at once and on every tick, one read at a time", async () => {
    const fake = new FakeBridge();
    const timers = manualTimers();
    const store = new SettingsStore({ bridge: fake.bridge, ...timers });
    const stop = store.open();
    await settled();
    expect(fake.callsOf("telegram_get_config")).toHaveLength(1);

    const held = fake.hold("telegram_get_config");
    timers.tick();
    timers.tick();
    expect(fake.callsOf("telegram_get_config")).toHaveLength(2);
    held.resolve({ hasToken: true, tokenMasked: "123…wxyz", enabled: true, boundChatId: 42 });
    await settled();
    expect(store.getSnapshot().telegram).toEqual({
      hasToken: true,
      tokenMasked: "123…wxyz",
      enabled: true,
      boundChatId: 42,
    });
    fake.fail("telegram_get_config", "store locked");
    timers.tick();
    await settled();
    expect(store.getSnapshot().telegram?.boundChatId).toBe(42);
    stop();
  });
});
