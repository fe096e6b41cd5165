import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import { watchEngineStatus } from "./node-engine-status";

const ready = { state: "ready" as const, modelId: "m", baseUrl: "http://127.0.0.1:8317" };

describe("watchEngineStatus", () => {
  it("answers the first read until an event comes, then each event", async () => {
    const fake = new FakeBridge().handle("engine_status", () => ({ state: "starting" }));
    const current = watchEngineStatus(fake.bridge);
    expect(current()).toEqual({ state: "stopped" });
    await new Promise((r) => setImmediate(r));
    expect(current()).toEqual({ state: "starting" });
    fake.emit("engine-status", ready);
    expect(current()).toEqual(ready);
  });

  it("never lets a late first read overwrite a newer event", async () => {
    const fake = new FakeBridge();
    const read = fake.hold("engine_status");
    const current = watchEngineStatus(fake.bridge);
    fake.emit("engine-status", ready);
    read.resolve({ state: "stopped" });
    await new Promise((r) => setImmediate(r));
    expect(current()).toEqual(ready);
  });
});
