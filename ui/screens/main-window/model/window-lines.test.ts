import { describe, expect, it } from "vitest";
import type { Agent, ContributionSettings, EngineStatus } from "../../../bridge";
import { windowLines } from "./window-lines";

const chef: Agent = { id: "a", name: "Chef", persona: "", enabledTools: null, createdAt: 1 };
const sharing: ContributionSettings = {
  shareCompute: true,
  onlyWhilePluggedIn: true,
  onlyWhileIdle: true,
  maxGpuPercent: 40,
  maxStorageBytes: 1,
  maxMonthlyBandwidthBytes: 2,
  paused: false,
};
const ready: EngineStatus = { state: "ready", baseUrl: "http://127.0.0.1:9" };

describe("windowLines", () => {
  it.each([
    [{ state: "starting" } as EngineStatus, sharing, null, "Starting local engine…", "Starting up"],
    [{ state: "error", detail: "damaged" } as EngineStatus, sharing, chef, "Engine error: damaged", "Starting up"],
    [ready, sharing, null, "Local engine ready", "Running on your Mac"],
    [
      ready,
      { ...sharing, paused: true },
      chef,
      "Local engine ready · sharing paused · not contributing",
      "Chef · on your Mac",
    ],
    [ready, null, null, "Local engine ready · not contributing", "Running on your Mac"],
  ])("describe engine %o with sharing %o", (engine, settings, agent, footer, context) => {
    const lines = windowLines({ engine, settings, eligibility: null }, agent);
    expect(lines.footerText).toBe(footer);
    expect(lines.contextLine).toBe(context);
    expect(lines.engineReady).toBe(engine.state === "ready");
    expect(lines.engineText).toBe(engine.state === "ready" ? null : footer);
    expect(lines.footerTooltip.startsWith(`${footer} - `)).toBe(true);
  });

  const device = (keyringProblem?: string) => ({ deviceId: "d-1", registered: true, keyringProblem });
  it.each([
    [undefined, null],
    [null, null],
    [device(), null],
    [device("  "), null],
    [
      device("The keyring did not answer; Tolva will try again later."),
      "The keyring did not answer; Tolva will try again later.",
    ],
  ])("tell the keyring's trouble of device %j as %j", (device, expected) => {
    const lines = windowLines({ engine: ready, settings: sharing, eligibility: null, device }, null);
    expect(lines.keyringText).toBe(expected);
    expect(lines.engineText).toBeNull();
  });

  it("count another device's sharing as contributing", () => {
    const lines = windowLines(
      { engine: ready, settings: { ...sharing, paused: true }, eligibility: { eligible: true } },
      null,
    );
    expect(lines.footerText).toBe("Local engine ready");
    expect(lines.footerTooltip).toContain("another desktop on your account");
  });
});
