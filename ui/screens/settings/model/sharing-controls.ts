import type { ContributionSettings } from "../../../bridge";

/** A GB on the sharing sliders is 1024³ bytes. */
export const GB = 1024 ** 3;

export type SwitchField = "shareCompute" | "onlyWhilePluggedIn" | "onlyWhileIdle";
export type SliderField = "maxGpuPercent" | "maxStorageBytes" | "maxMonthlyBandwidthBytes";

export interface SharingSwitch {
  field: SwitchField;
  label: string;
  help?: string;
}

export interface SharingSlider {
  field: SliderField;
  label: string;
  help?: string;
  min: number;
  max: number;
  step: number;
  /** The stored value as the slider shows it. */
  shown(stored: number): number;
  /** The slider's number as it is stored. */
  stored(shown: number): number;
  /** The number with its unit, as the user reads it. */
  text(shown: number): string;
}

export const SHARING_SWITCHES: readonly SharingSwitch[] = [
  {
    field: "shareCompute",
    label: "Share spare compute",
    help: "This is what opens the network to your account, on every device you sign in on. With it off, Tolva answers using the models on this Mac and any provider accounts you've connected - those are never limited.",
  },
  { field: "onlyWhilePluggedIn", label: "Only while plugged in" },
  { field: "onlyWhileIdle", label: "Only while computer is idle" },
];

const gigabytes = {
  shown: (stored: number) => Math.round(stored / GB),
  stored: (shown: number) => shown * GB,
  text: (shown: number) => `${shown} GB`,
};

export const SHARING_SLIDERS: readonly SharingSlider[] = [
  {
    field: "maxGpuPercent",
    label: "GPU offload limit",
    help: "Caps how much of each model Tolva puts on the GPU. It does not limit GPU usage while a job runs.",
    min: 10,
    max: 100,
    step: 5,
    shown: (stored) => stored,
    stored: (shown) => shown,
    text: (shown) => `${shown}%`,
  },
  { field: "maxStorageBytes", label: "Maximum storage", min: 5, max: 100, step: 5, ...gigabytes },
  { field: "maxMonthlyBandwidthBytes", label: "Maximum monthly bandwidth", min: 10, max: 500, step: 10, ...gigabytes },
];

/**
 * The number a slider is moved to, kept on its range and steps; a value that is not a number
 * (a cleared or tampered input) gives null and nothing is stored.
 */
export function sliderChoice(slider: SharingSlider, raw: string | number): number | null {
  const value = typeof raw === "number" ? raw : raw.trim() === "" ? NaN : Number(raw);
  if (!Number.isFinite(value)) return null;
  const stepped = slider.min + Math.round((value - slider.min) / slider.step) * slider.step;
  return Math.min(slider.max, Math.max(slider.min, stepped));
}

/** The whole record with one slider moved to `shown`. */
export function withSlider(settings: ContributionSettings, slider: SharingSlider, shown: number): ContributionSettings {
  return { ...settings, [slider.field]: slider.stored(shown) };
}

export function withSwitch(
  settings: ContributionSettings,
  field: SwitchField | "paused",
  on: boolean,
): ContributionSettings {
  return { ...settings, [field]: on };
}

/** A change of sharing or of pause asks the network again whether the account may use it. */
export function refetchesEligibility(field: keyof ContributionSettings): boolean {
  return field === "shareCompute" || field === "paused";
}

export const PAUSE_NOTE = {
  paused: "Resuming puts this Mac back on the network, and network models back within reach.",
  running:
    "Pausing stops this Mac serving others. Unless another desktop on your account is sharing, it pauses your access to network models too. Everything on this Mac keeps working.",
} as const;

/** The status card's device count, e.g. "2 devices sharing on your account"; null when unknown or 0. */
export function sharingDevicesLine(count: number | null): string | null {
  if (count === null || count <= 0) return null;
  return `${count}${count === 1 ? " device" : " devices"} sharing on your account`;
}
