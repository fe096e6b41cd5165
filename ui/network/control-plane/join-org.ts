import type { Org } from "../../bridge";
import { isObject, NOT_REGISTERED, postJson, signFor } from "./control-plane-request";
import type { ControlPlaneDeps } from "./control-plane-types";

/** Joins an organisation with a join code and stores the membership. */
export async function joinOrg(deps: ControlPlaneDeps, code: string): Promise<Org> {
  const joinCode = code.trim();
  if (joinCode === "") throw new Error("enter a join code");
  const device = await deps.bridge.getDeviceInfo();
  if (!device.registered) throw new Error(NOT_REGISTERED);
  const { timestamp, signature } = await signFor(deps, "tolva-org-join", device.deviceId, joinCode);
  const response = await postJson(deps, "/v1/orgs/join", { deviceId: device.deviceId, joinCode, timestamp, signature });
  if (!response.ok) throw new Error(`join failed: ${response.status}`);
  const answer: unknown = await response.json().catch(() => null);
  const orgId = isObject(answer) ? answer.orgId : undefined;
  if (typeof orgId !== "string" || orgId === "") throw new Error("join failed: no org returned");
  const org: Org = { orgId, joinCode };
  await deps.bridge.orgApi.set(org);
  return org;
}
