import type { Bridge } from "../../bridge";

/** Whether the user's account may use network models. */
export interface Eligibility {
  eligible: boolean;
  reason?: string;
  /** A count, or device records of which those with `shareCompute` true are sharing. */
  devices?: number | unknown[];
}

/** The policy of the organisation this device belongs to. */
export interface OrgPolicy {
  allowPublicMesh?: boolean;
  allowProviderAccounts?: boolean;
  modelAllowlist?: string[];
  regionPin?: string;
  maxQualityTier?: unknown;
}

export interface TemplateSchedule {
  prompt: string;
  everyMinutes?: number;
  atMs?: number;
}

/** An agent someone shared, as listed. */
export interface AgentTemplate {
  id: string;
  name: string;
  description: string;
  persona: string;
  tools: string[] | null;
  schedules: TemplateSchedule[];
  installs: number;
}

/** An agent as it is published. */
export interface PublishedTemplate {
  name: string;
  description: string;
  persona: string;
  tools: string[] | null;
  schedules: TemplateSchedule[];
  orgOnly?: true;
}

/** The commands the control-plane client needs from the back end. */
export interface ControlPlaneDeps {
  bridge: Pick<Bridge, "controlPlaneUrl" | "getDeviceInfo" | "signMessage"> & {
    orgApi: Pick<Bridge["orgApi"], "set">;
  };
  now?: () => number;
}
