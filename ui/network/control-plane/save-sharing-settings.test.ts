import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { ContributionSettings } from "../../bridge";
import { saveSharingSettings } from "./save-sharing-settings";
import { toggleSharing } from "./toggle-sharing";

const settings: ContributionSettings = {
  shareCompute: true,
  onlyWhilePluggedIn: true,
  onlyWhileIdle: true,
  maxGpuPercent: 40,
  maxStorageBytes: 1,
  maxMonthlyBandwidthBytes: 2,
  paused: false,
};

/** The window's shown settings, with every value it showed. */
function window(fake: FakeBridge, initial: ContributionSettings | null) {
  let shown = initial;
  const seen: Array<boolean> = [];
  let storedCalls = 0;
  const deps = {
    bridge: fake.bridge,
    current: () => shown,
    show: (next: ContributionSettings) => {
      shown = next;
      seen.push(next.paused);
    },
    stored: () => {
      storedCalls++;
    },
  };
  return { deps, shown: () => shown, seen, storedCalls: () => storedCalls };
}

describe("saving the sharing settings", () => {
  it("shows the change at once, stores it and then asks for what depends on it", async () => {
    const fake = new FakeBridge();
    const w = window(fake, settings);
    await expect(toggleSharing(w.deps)).resolves.toBe(true);
    expect(fake.callsOf("set_settings")).toEqual([{ settings: { ...settings, paused: true } }]);
    expect(w.shown()).toEqual({ ...settings, paused: true });
    expect(w.storedCalls()).toBe(1);
  });

  it("goes back to the stored value when storing fails", async () => {
    const fake = new FakeBridge().fail("set_settings", "disk full");
    const w = window(fake, settings);
    await expect(toggleSharing(w.deps)).resolves.toBe(false);
    expect(w.seen).toEqual([true, false]);
    expect(w.shown()).toEqual(settings);
    expect(w.storedCalls()).toBe(0);
  });

  it("keeps a later change when an earlier write fails", async () => {
    const fake = new FakeBridge();
    const write = fake.hold("set_settings");
    const w = window(fake, settings);
    const first = toggleSharing(w.deps);
    fake.handle("set_settings", () => null);
    await expect(toggleSharing(w.deps)).resolves.toBe(true);
    write.reject(new Error("disk full"));
    await expect(first).resolves.toBe(false);
    expect(w.seen).toEqual([true, false]);
    expect(w.shown()?.paused).toBe(false);
  });

  it("does nothing before the settings are read", async () => {
    const fake = new FakeBridge();
    const w = window(fake, null);
    await expect(toggleSharing(w.deps)).resolves.toBe(false);
    expect(fake.callsOf("set_settings")).toEqual([]);
  });

  it("names the failure of a save and shows the settings as they were", async () => {
    const fake = new FakeBridge().fail("set_settings", "permission denied");
    const w = window(fake, settings);
    await expect(saveSharingSettings({ ...settings, maxGpuPercent: 80 }, w.deps)).resolves.toBe("permission denied");
    expect(w.shown()).toEqual(settings);
    fake.handle("set_settings", () => null);
    await expect(saveSharingSettings({ ...settings, maxGpuPercent: 80 }, w.deps)).resolves.toBeNull();
    expect(w.shown()?.maxGpuPercent).toBe(80);
  });
});
