import { describe, expect, it } from "vitest";
import { FakeBridge } from "./fake-bridge";

describe("FakeBridge", () => {
  it("answers like a fresh install until told otherwise", async () => {
    const { bridge } = new FakeBridge();
    await expect(bridge.engineStatus()).resolves.toEqual({ state: "stopped" });
    await expect(bridge.termsAccepted()).resolves.toBe(false);
    await expect(bridge.agentsApi.get()).resolves.toEqual({ agents: [], activeId: null });
    await expect(bridge.getSettings()).resolves.toMatchObject({ maxGpuPercent: 40, paused: false });
  });

  it("rejects commands it has no answer for with the not-found text", async () => {
    const fake = new FakeBridge();
    await expect(fake.bridge.startEngine()).rejects.toThrow("command start_engine not found");
    expect(fake.callsOf("start_engine")).toEqual([{}]);
  });

  it("answers a held command only when the test releases it", async () => {
    const fake = new FakeBridge();
    const pending = fake.hold("start_engine");
    let answer: unknown;
    const call = fake.bridge.startEngine().then((s) => (answer = s));
    await Promise.resolve();
    expect(answer).toBeUndefined();
    pending.resolve({ state: "ready", modelId: "m", baseUrl: "http://127.0.0.1:8317" });
    await call;
    expect(answer).toEqual({ state: "ready", modelId: "m", baseUrl: "http://127.0.0.1:8317" });
  });

  it("gives handlers a copy of the arguments as JSON carries them", async () => {
    const fake = new FakeBridge();
    const seen: unknown[] = [];
    fake.handle("memory_write", (args) => {
      seen.push(args);
      return null;
    });
    const schedule = { id: "a", prompt: "p", atMs: undefined };
    await fake.bridge.memoryWrite("notes");
    await fake.bridge.schedulesAdd(schedule);
    expect(seen).toEqual([{ content: "notes" }]);
    expect(fake.callsOf("schedules_add")).toEqual([{ schedule: { id: "a", prompt: "p" } }]);
  });

  it("turns a handler's failure into the bridge's error", async () => {
    const fake = new FakeBridge().handle("sign_message", async () => {
      throw new Error("no device key");
    });
    await expect(fake.bridge.signMessage("x")).rejects.toMatchObject({ name: "BridgeError", message: "no device key" });
  });
});
