export interface RecordedUiRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  body: any;
}

export interface UiState {
  eligibility: unknown;
  orgs: Map<string, { orgId: string; policy?: unknown }>;
  policies: Map<string, unknown>;
  members: Map<string, string>;
  templates: any[];
  requests: RecordedUiRequest[];
}

export interface NodeConnectionAttempt {
  deviceId: string | null;
  ts: string | null;
  sig: string | null;
  outcome: "accepted" | "unknown device" | "stale timestamp" | "bad signature" | "bad request";
  at: number;
}

export interface NodeHooks {
  node: { connections: NodeConnectionAttempt[]; stray: string[] };
  /** Sends a job to the device's newest socket (or any newest); its id, or null with none open. */
  dispatch(job: Record<string, unknown> | undefined, deviceId?: string, raw?: string): string | null;
  /** Cuts the device's sockets (or all) without a closing handshake; how many were cut. */
  drop(deviceId?: string): number;
  /** Every answer of the job in order, once "done" or "error" has come. */
  answersOf(jobId: string): Promise<any[]>;
  /** The accepted attempts, once there are at least `count`. */
  accepted(count: number): Promise<NodeConnectionAttempt[]>;
  /** The bytes of the job's messages each way, as they went over the wire. */
  wireOf(jobId: string): { toNode: number; fromNode: number };
}

export interface ControlPlane {
  url: string;
  ui: UiState;
  requests: Array<{ method: string; path: string; body: any }>;
  register(deviceId: string, publicKey: string): void;
  node: NodeHooks;
  close(): Promise<void>;
}

export function startControlPlane(options?: { now?: () => number }): Promise<ControlPlane>;
