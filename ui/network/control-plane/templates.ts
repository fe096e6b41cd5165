import { errorText } from "../../bridge";
import { deviceOrNull, isObject, NOT_REGISTERED, postJson, signFor } from "./control-plane-request";
import type { AgentTemplate, ControlPlaneDeps, PublishedTemplate } from "./control-plane-types";

/** The shared agent templates; the device id goes along only when the device is registered. */
export async function fetchTemplates(deps: ControlPlaneDeps): Promise<AgentTemplate[]> {
  const base = await deps.bridge.controlPlaneUrl();
  const device = await deviceOrNull(deps);
  const query = device?.registered ? `?deviceId=${encodeURIComponent(device.deviceId)}` : "";
  const address = `${base}/v1/templates`;
  let response: Response;
  try {
    response = await fetch(address + query);
  } catch (error) {
    // The web view says only "Load failed" for any request that got no answer: say where it went.
    throw new Error(`${errorText(error)} - ${address} did not answer`);
  }
  if (!response.ok) throw new Error(`template service ${response.status}`);
  const answer: unknown = await response.json();
  const templates = isObject(answer) && Array.isArray(answer.templates) ? answer.templates : [];
  return templates.filter(isObject).map((t): AgentTemplate => ({
    ...(t as unknown as AgentTemplate),
    schedules: Array.isArray(t.schedules) ? (t.schedules as AgentTemplate["schedules"]) : [],
    installs: typeof t.installs === "number" ? t.installs : 0,
  }));
}

/** Shares an agent as a template, signed by this device. */
export async function publishTemplate(deps: ControlPlaneDeps, template: PublishedTemplate): Promise<void> {
  const device = await deps.bridge.getDeviceInfo();
  if (!device.registered) throw new Error(NOT_REGISTERED);
  const { timestamp, signature } = await signFor(deps, "tolva-template", device.deviceId);
  const response = await postJson(deps, "/v1/templates", { deviceId: device.deviceId, timestamp, signature, template });
  if (!response.ok) throw new Error(`template service ${response.status}`);
}
