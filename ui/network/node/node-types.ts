import type { Bridge, EngineStatus } from "../../bridge";

/** One chat message of a job, in the chat-completions form. */
export interface JobMessage {
  role: "system" | "user" | "assistant";
  content: string;
}

/** A job the control plane sent, checked and reduced to the members the node uses. */
export interface NodeJob {
  jobId: string;
  modelId: string;
  messages: JobMessage[];
  maxTokens: number;
}

/** What the node sends back for a job. */
export type NodeAnswer =
  | { type: "chunk"; jobId: string; delta: string }
  | { type: "done"; jobId: string; usage: { inputTokens: number; outputTokens: number } }
  | { type: "error"; jobId: string; message: string };

/** What a node connection reports. An error is followed by `closed`. */
export interface SocketEvents {
  opened(): void;
  message(data: unknown): void;
  closed(): void;
}

/** The node's side of its WebSocket. */
export interface NodeSocket {
  readonly open: boolean;
  send(data: string): void;
  close(): void;
}

/** The commands a job needs from the back end. */
export type JobBridge = Pick<Bridge, "getSettings" | "hostState" | "usageGet" | "usageAddBytes">;

export interface JobDeps {
  bridge: JobBridge;
  fetch: typeof fetch;
  /** The engine's status now; asked once per job. */
  engineStatus: () => EngineStatus;
  now: () => number;
}

export interface NodeDeps extends JobDeps {
  bridge: JobBridge & Pick<Bridge, "getDeviceInfo" | "controlPlaneUrl" | "signMessage">;
  /** Opens a WebSocket at `url`; may throw for an address it cannot open. */
  openSocket: (url: string, events: SocketEvents) => NodeSocket;
  sleep: (ms: number) => Promise<void>;
}
