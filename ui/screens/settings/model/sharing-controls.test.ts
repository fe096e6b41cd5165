import { describe, expect, it } from "vitest";
import type { ContributionSettings } from "../../../bridge";
import {
  GB,
  refetchesEligibility,
  SHARING_SLIDERS,
  sharingDevicesLine,
  sliderChoice,
  withSlider,
} from "./sharing-controls";

const slider = (field: string) => SHARING_SLIDERS.find((s) => s.field === field)!;
const storage = slider("maxStorageBytes");
const bandwidth = slider("maxMonthlyBandwidthBytes");
const gpu = slider("maxGpuPercent");

const SETTINGS: ContributionSettings = {
  shareCompute: true,
  onlyWhilePluggedIn: true,
  onlyWhileIdle: true,
  maxGpuPercent: 40,
  maxStorageBytes: 20 * GB,
  maxMonthlyBandwidthBytes: 50 * GB,
  paused: false,
};

describe("the sharing sliders", () => {
  it("count a GB as 1024³ bytes and round what is stored to the nearest whole GB", () => {
    expect(GB).toBe(1073741824);
    expect(storage.shown(21.4 * GB)).toBe(21);
    expect(storage.shown(21.5 * GB)).toBe(22);
    // 21.4 decimal gigabytes are only 19.93 binary ones.
    expect(storage.shown(21_400_000_000)).toBe(20);
    expect(storage.text(storage.shown(21.4 * GB))).toBe("21 GB");
    expect(gpu.text(55)).toBe("55%");
  });

  it("store whole multiples of 1024³ and leave the other fields alone", () => {
    const next = withSlider({ ...SETTINGS, maxStorageBytes: 21.4 * GB }, storage, 25);
    expect(next).toEqual({ ...SETTINGS, maxStorageBytes: 26843545600 });
    expect(next.maxStorageBytes % GB).toBe(0);
    expect(withSlider(SETTINGS, bandwidth, 500).maxMonthlyBandwidthBytes).toBe(500 * GB);
    expect(withSlider(SETTINGS, gpu, 65).maxGpuPercent).toBe(65);
  });

  it.each<[string, string | number, number | null]>([
    ["a value on a step", "35", 35],
    ["a value between steps", 37, 35],
    ["below the range", "0", 5],
    ["above the range", "1e9", 100],
    ["no number", "", null],
    ["not a number", "lots", null],
  ])("keep %s on the range and its steps", (_name, raw, expected) => {
    expect(sliderChoice(storage, raw)).toBe(expected);
  });

  it("have the ranges of the three limits", () => {
    expect(SHARING_SLIDERS.map((s) => [s.label, s.min, s.max, s.step])).toEqual([
      ["GPU offload limit", 10, 100, 5],
      ["Maximum storage", 5, 100, 5],
      ["Maximum monthly bandwidth", 10, 500, 10],
    ]);
  });
});

describe("the sharing card", () => {
  it.each<[number | null, string | null]>([
    [null, null],
    [0, null],
    [1, "1 device sharing on your account"],
    [3, "3 devices sharing on your account"],
  ])("counts %j sharing devices as %j", (count, line) => {
    expect(sharingDevicesLine(count)).toBe(line);
  });

  it("asks for the eligibility again only after sharing or pause change", () => {
    const fields = Object.keys(SETTINGS) as (keyof ContributionSettings)[];
    expect(fields.filter(refetchesEligibility)).toEqual(["shareCompute", "paused"]);
  });
});
