import { deviceOrNull, isObject, signFor } from "./control-plane-request";
import type { ControlPlaneDeps, Eligibility } from "./control-plane-types";

/**
 * Asks whether the account may use network models. Resolves null for an unregistered device, a
 * refused request or an answer of the wrong shape; rejects when the request cannot be made at all
 * or the answer is not JSON, so the caller keeps what it showed.
 */
export async function fetchEligibility(deps: ControlPlaneDeps): Promise<Eligibility | null> {
  const device = await deviceOrNull(deps);
  if (!device?.registered) return null;
  const base = await deps.bridge.controlPlaneUrl();
  const { timestamp, signature } = await signFor(deps, "tolva-eligibility", device.deviceId);
  const query = new URLSearchParams({ deviceId: device.deviceId, timestamp: String(timestamp), signature });
  const response = await fetch(`${base}/v1/me/eligibility?${query}`);
  if (!response.ok) return null;
  const answer: unknown = await response.json();
  if (!isObject(answer) || typeof answer.eligible !== "boolean") return null;

  const eligibility: Eligibility = { eligible: answer.eligible };
  if (typeof answer.reason === "string") eligibility.reason = answer.reason;
  if (typeof answer.devices === "number" || Array.isArray(answer.devices)) eligibility.devices = answer.devices;
  return eligibility;
}
