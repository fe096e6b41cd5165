import { describe, expect, it } from "vitest";
import type { ContributionSettings } from "../../../bridge";
import { bandwidthUsed, formatBytes } from "./bandwidth-used";
import { GB } from "./sharing-controls";

const settings = (limit: number) => ({ maxMonthlyBandwidthBytes: limit }) as ContributionSettings;
const usage = (bytesServed: number) => ({ monthStart: "2027-01", bytesServed, modelBytes: 0 });

describe("the month's bandwidth", () => {
  it.each([
    [0, "0 bytes"],
    [1023, "1023 bytes"],
    [1024, "1 KB"],
    [3.45 * 1024 ** 2, "3.4 MB"],
    [10 * 1024 ** 2 - 1, "9.9 MB"],
    [120.9 * GB, "120 GB"],
    [2 * 1024 ** 4, "2 TB"],
  ])("writes %d bytes as %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [usage(1.5 * GB), settings(50 * GB), "This month: 1.5 GB of 50 GB served", 0.03],
    [usage(0), settings(10 * GB), "This month: 0 bytes of 10 GB served", 0],
    [usage(80 * GB), settings(50 * GB), "This month: 80 GB of 50 GB served", 1],
    [usage(5), settings(0), "This month: 5 bytes of 0 GB served", 1],
  ])("shows %j against %j", (used, limit, text, fraction) => {
    expect(bandwidthUsed(used, limit)).toEqual({ text, fraction });
  });

  it("shows nothing until the usage and the settings are read", () => {
    expect(bandwidthUsed(null, settings(GB))).toBeNull();
    expect(bandwidthUsed(usage(1), null)).toBeNull();
  });
});
