import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { AgentsFile } from "../../../bridge";
import { INITIAL_SHELL_DATA, KEYRING_POLL_MS, ShellDataStore } from "./shell-data-store";

const agents: AgentsFile = {
  agents: [{ id: "a", name: "Chef", persona: "", enabledTools: null, createdAt: 1 }],
  activeId: "a",
};
const tool = { server: "files", name: "read_file", description: "Reads", inputSchema: {} };

async function settled(store: ShellDataStore, done: () => boolean): Promise<void> {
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

describe("ShellDataStore", () => {
  it("reads every record when started and follows the engine and connector events until stopped", async () => {
    const fake = new FakeBridge()
      .handle("agents_get", () => agents)
      .handle("schedules_list", () => [{ id: "s", prompt: "p", everyMinutes: 5 }]);
    const store = new ShellDataStore(fake.bridge);
    expect(store.getSnapshot()).toBe(INITIAL_SHELL_DATA);
    const stop = store.start();
    await settled(store, () => {
      const d = store.getSnapshot();
      return d.settings !== null && d.schedules.length === 1 && d.agents.activeId === "a";
    });
    expect(store.getSnapshot().agents).toEqual(agents);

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
    const store = new ShellDataStore(fake.bridge);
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
    const store = new ShellDataStore(fake.bridge);
    await store.reloadRecords();
    expect(store.getSnapshot().agents).toEqual(agents);
    fake.fail("agents_get", "unreadable").handle("schedules_list", () => [{ id: "s", prompt: "p", everyMinutes: 5 }]);
    await store.reloadRecords();
    expect(store.getSnapshot().schedules).toHaveLength(1);
    expect(store.getSnapshot().agents).toEqual(agents);
  });

  it("follows the keyring's trouble with the device key while started", async () => {
    const noAnswer = "The keyring did not answer; Tolva will try again later.";
    const fake = new FakeBridge().handle("get_device_info", () => ({ deviceId: "unregistered", registered: false }));
    const ticks: { ms: number; tick: () => void; stopped: boolean }[] = [];
    const store = new ShellDataStore(fake.bridge, (ms, tick) => {
      const timer = { ms, tick, stopped: false };
      ticks.push(timer);
      return () => (timer.stopped = true);
    });
    const stop = store.start();
    await store.reloadRecords();
    expect(store.getSnapshot().keyringProblem).toBeNull();
    expect(ticks.map((t) => t.ms)).toEqual([KEYRING_POLL_MS]);
    const poll = ticks[0]!;

    fake.handle("get_device_info", () => ({ deviceId: "unregistered", registered: false, keyringProblem: noAnswer }));
    poll.tick();
    await settled(store, () => store.getSnapshot().keyringProblem !== null);
    expect(store.getSnapshot().keyringProblem).toBe(noAnswer);

    // A failed read keeps the last answer; a good one clears it.
    fake.fail("get_device_info", "bridge gone");
    await store.reloadKeyringProblem();
    expect(store.getSnapshot().keyringProblem).toBe(noAnswer);
    fake.handle("get_device_info", () => ({ deviceId: "d-1", registered: true }));
    poll.tick();
    await settled(store, () => store.getSnapshot().keyringProblem === null);

    stop();
    expect(poll.stopped).toBe(true);
  });

  it("tells its listeners only of real changes", () => {
    const store = new ShellDataStore(new FakeBridge().bridge);
    let told = 0;
    store.subscribe(() => told++);
    store.update((d) => d);
    store.update((d) => ({ ...d, schedules: [] }));
    expect(told).toBe(1);
  });
});
