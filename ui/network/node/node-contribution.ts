import type { LimitInputs } from "./node-limits";

export const IDLE_SECONDS_REQUIRED = 60;
export const CANNOT_VERIFY = "node cannot verify its contribution limits";
export const BANDWIDTH_REACHED = "monthly bandwidth limit reached";

/**
 * Why a job must be refused under the owner's sharing limits, or null to serve it. `bytesLeft` is
 * what the month's budget still holds; a job whose own message would pass it is refused too, so
 * the limit is never passed by more than one answer piece.
 */
export function contributionReason(inputs: LimitInputs | null, bytesLeft: number, jobBytes: number): string | null {
  if (inputs === null) return CANNOT_VERIFY;
  const { settings, host, usage } = inputs;
  if (!settings.shareCompute || settings.paused) return "node is not accepting work";
  if (settings.onlyWhilePluggedIn && !host.onAcPower) return "node is on battery";
  if (settings.onlyWhileIdle && host.idleSeconds < IDLE_SECONDS_REQUIRED) return "node is in use";
  if (bytesLeft <= 0 || jobBytes > bytesLeft) return BANDWIDTH_REACHED;
  if (usage.modelBytes > settings.maxStorageBytes) return "storage limit exceeded";
  return null;
}
