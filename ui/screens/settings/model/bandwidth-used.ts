import type { ContributionSettings, Usage } from "../../../bridge";
import { GB } from "./sharing-controls";

const UNITS = ["bytes", "KB", "MB", "GB", "TB"] as const;

/** A byte count in units of 1024, with one decimal below 10 of a unit: "0 bytes", "3.4 MB", "120 GB". */
export function formatBytes(bytes: number): string {
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  if (unit === 0) return `${Math.round(value)} bytes`;
  const shown = value < 10 ? Math.floor(value * 10) / 10 : Math.floor(value);
  return `${shown} ${UNITS[unit]}`;
}

export interface BandwidthUsed {
  text: string;
  /** How much of the limit is used, from 0 to 1, for the meter. */
  fraction: number;
}

/** This month's bytes served against the monthly limit; null until both are read. */
export function bandwidthUsed(usage: Usage | null, settings: ContributionSettings | null): BandwidthUsed | null {
  if (!usage || !settings) return null;
  const limit = settings.maxMonthlyBandwidthBytes;
  const limitText = `${Math.round(limit / GB)} GB`;
  const fraction = limit > 0 ? Math.min(1, usage.bytesServed / limit) : 1;
  return { text: `This month: ${formatBytes(usage.bytesServed)} of ${limitText} served`, fraction };
}
