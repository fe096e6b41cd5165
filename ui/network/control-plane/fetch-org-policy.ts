import { isObject } from "./control-plane-request";
import type { ControlPlaneDeps, OrgPolicy } from "./control-plane-types";

/** The organisation policy that applies to this device, or null when none does. */
export async function fetchOrgPolicy(deps: ControlPlaneDeps): Promise<OrgPolicy | null> {
  const device = await deps.bridge.getDeviceInfo();
  if (!device.registered) return null;
  const base = await deps.bridge.controlPlaneUrl();
  const response = await fetch(`${base}/v1/devices/${encodeURIComponent(device.deviceId)}/policy`);
  if (!response.ok) throw new Error(`policy service ${response.status}`);
  const answer: unknown = await response.json();
  const policy = isObject(answer) ? answer.policy : null;
  return isObject(policy) ? (policy as OrgPolicy) : null;
}
