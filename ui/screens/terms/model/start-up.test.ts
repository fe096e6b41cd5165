import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { EngineState, EngineStatus } from "../../../bridge";
import { oncePerRun, startAfterTerms } from "./start-up";

describe("startAfterTerms", () => {
  it.each<[EngineState, number]>([
    ["stopped", 1],
    ["starting", 0],
    ["downloading", 0],
    ["ready", 0],
    ["error", 0],
  ])("with the engine %s starts it %i times", async (state, starts) => {
    const fake = new FakeBridge()
      .handle("engine_status", () => ({ state }))
      .handle("start_engine", () => ({ state: "starting" }));
    const shown: EngineStatus[] = [];
    await startAfterTerms(fake.bridge, oncePerRun({ startNetworkNode: () => {}, startTelegramLoop: () => {} }), (s) =>
      shown.push(s),
    );
    expect(fake.callsOf("start_engine")).toHaveLength(starts);
    expect(shown[0]).toEqual({ state });
    expect(shown).toHaveLength(1 + starts);
  });

  it("shows nothing when the status cannot be read, and keeps the read status when the start fails", async () => {
    const shown: EngineStatus[] = [];
    const none = { startNetworkNode: () => {}, startTelegramLoop: () => {} };
    await startAfterTerms(new FakeBridge().fail("engine_status", "gone").bridge, none, (s) => shown.push(s));
    expect(shown).toEqual([]);
    await startAfterTerms(new FakeBridge().fail("start_engine", "no model").bridge, none, (s) => shown.push(s));
    expect(shown).toEqual([{ state: "stopped" }]);
  });
});

describe("oncePerRun", () => {
  it("starts each background job once however often it is asked", async () => {
    const started: string[] = [];
    const once = oncePerRun({
      startNetworkNode: () => started.push("node"),
      startTelegramLoop: () => started.push("telegram"),
    });
    const fake = new FakeBridge();
    await startAfterTerms(fake.bridge, once, () => {});
    await startAfterTerms(fake.bridge, once, () => {});
    expect(started).toEqual(["node", "telegram"]);
  });
});
