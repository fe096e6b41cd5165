import type { JobBridge } from "./node-types";

export const IDLE_SECONDS_REQUIRED = 60;

/**
 * Why this job must be refused under the owner's sharing limits, or null to serve it. The three
 * records are read together, afresh for every job.
 */
export async function contributionReason(bridge: JobBridge): Promise<string | null> {
  let records;
  try {
    records = await Promise.all([bridge.getSettings(), bridge.hostState(), bridge.usageGet()]);
  } catch {
    return "node cannot verify its contribution limits";
  }
  const [settings, host, usage] = records;
  if (!settings.shareCompute || settings.paused) return "node is not accepting work";
  if (settings.onlyWhilePluggedIn && !host.onAcPower) return "node is on battery";
  if (settings.onlyWhileIdle && host.idleSeconds < IDLE_SECONDS_REQUIRED) return "node is in use";
  if (usage.bytesServed >= settings.maxMonthlyBandwidthBytes) return "monthly bandwidth limit reached";
  if (usage.modelBytes > settings.maxStorageBytes) return "storage limit exceeded";
  return null;
}
