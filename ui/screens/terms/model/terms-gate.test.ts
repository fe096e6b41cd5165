import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { EngineStatus } from "../../../bridge";
import { TermsGate, type Terms } from "./terms-gate";

function gate(fake: FakeBridge) {
  const started: string[] = [];
  const engines: EngineStatus[] = [];
  const gate = new TermsGate({
    bridge: fake.bridge,
    background: { startNetworkNode: () => started.push("node"), startTelegramLoop: () => started.push("telegram") },
    showEngine: (status) => engines.push(status),
  });
  const seen: Terms[] = [];
  gate.subscribe(() => seen.push(gate.getSnapshot()));
  return { gate, started, engines, seen };
}

describe("TermsGate", () => {
  it.each<[string, (fake: FakeBridge) => FakeBridge, Terms]>([
    ["accepted", (f) => f.handle("terms_accepted", () => true), "accepted"],
    ["not accepted", (f) => f, "not-accepted"],
    ["unreadable", (f) => f.fail("terms_accepted", "gone"), "not-accepted"],
  ])("shows nothing until the stored answer (%s) is read", async (_, setUp, terms) => {
    const g = gate(setUp(new FakeBridge()));
    expect(g.gate.getSnapshot()).toBe("unknown");
    await g.gate.check();
    await g.gate.check();
    expect(g.seen).toEqual([terms]);
    expect(g.started).toEqual(terms === "accepted" ? ["node", "telegram"] : []);
  });

  it("starts the engine and the background work once, when the terms are accepted", async () => {
    const fake = new FakeBridge().handle("start_engine", () => ({ state: "starting" }));
    const g = gate(fake);
    await g.gate.check();
    await g.gate.accept();
    await g.gate.accept();
    // A status read asked after the gate's own one answers after it, when the start is under way.
    await fake.bridge.engineStatus();
    expect(g.seen).toEqual(["not-accepted", "accepted"]);
    expect(g.started).toEqual(["node", "telegram"]);
    expect(fake.callsOf("accept_terms")).toHaveLength(2);
    expect(fake.callsOf("start_engine")).toHaveLength(1);
  });

  it("stays on the terms when accepting cannot be stored", async () => {
    const g = gate(new FakeBridge().fail("accept_terms", "disk full"));
    await g.gate.check();
    await expect(g.gate.accept()).rejects.toThrow("disk full");
    expect(g.gate.getSnapshot()).toBe("not-accepted");
    expect(g.started).toEqual([]);
  });
});
