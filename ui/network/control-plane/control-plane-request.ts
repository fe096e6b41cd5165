import type { DeviceInfo } from "../../bridge";
import type { ControlPlaneDeps } from "./control-plane-types";

export const NOT_REGISTERED = "this device isn't registered yet";

/** The device record, or null when it cannot be read. */
export async function deviceOrNull(deps: ControlPlaneDeps): Promise<DeviceInfo | null> {
  try {
    return await deps.bridge.getDeviceInfo();
  } catch {
    return null;
  }
}

/** A timestamp and the device's signature over the purpose, device id, timestamp and extras. */
export async function signFor(
  deps: ControlPlaneDeps,
  purpose: string,
  deviceId: string,
  ...extra: string[]
): Promise<{ timestamp: number; signature: string }> {
  const timestamp = (deps.now ?? Date.now)();
  const signature = await deps.bridge.signMessage([purpose, deviceId, String(timestamp), ...extra].join("|"));
  return { timestamp, signature };
}

/** POSTs a JSON body to the control plane; the only header sent is its content type. */
export async function postJson(deps: ControlPlaneDeps, path: string, body: unknown): Promise<Response> {
  const base = await deps.bridge.controlPlaneUrl();
  return fetch(base + path, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
