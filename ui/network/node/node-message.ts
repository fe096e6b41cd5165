import { scanFrameHeader } from "./node-frame-scan";
import type { JobMessage, NodeJob } from "./node-types";

/** Longer messages are not parsed: job input comes from strangers. */
export const MAX_MESSAGE_CHARS = 1 << 20;
const MAX_JOB_ID_CHARS = 200;
const ROLES = new Set(["system", "user", "assistant"]);

/**
 * A job to serve, a job that cannot be served (answered with an error: malformed, or too large
 * to read), or nothing to answer.
 */
export type NodeMessage =
  { kind: "job"; job: NodeJob } | { kind: "invalid"; jobId: string } | { kind: "too large"; jobId: string } | null;

export const INVALID_JOB = "invalid job";
export const JOB_TOO_LARGE = "job too large";

/**
 * Reads one WebSocket message. Anything that is not a text holding a JSON job is ignored; a job
 * too large to parse is answered when its id can be found near its start.
 */
export function readNodeMessage(data: unknown): NodeMessage {
  if (typeof data !== "string") return null;
  if (data.length > MAX_MESSAGE_CHARS) {
    const { type, jobId } = scanFrameHeader(data);
    return type === "job" && isJobId(jobId) ? { kind: "too large", jobId } : null;
  }
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (!isObject(value) || value.type !== "job") return null;
  const { jobId } = value;
  if (!isJobId(jobId)) return null;
  const job = jobFrom(jobId, value);
  return job ? { kind: "job", job } : { kind: "invalid", jobId };
}

function jobFrom(jobId: string, value: Record<string, unknown>): NodeJob | null {
  const { modelId, payload } = value;
  if (typeof modelId !== "string" || !isObject(payload)) return null;
  const { messages, maxTokens } = payload;
  if (!Array.isArray(messages) || !Number.isSafeInteger(maxTokens) || (maxTokens as number) < 1) return null;
  const copied: JobMessage[] = [];
  for (const message of messages) {
    if (!isObject(message) || typeof message.role !== "string" || !ROLES.has(message.role)) return null;
    if (typeof message.content !== "string") return null;
    // Only the two members of the form go on, so a job cannot smuggle tool calls to the engine.
    copied.push({ role: message.role as JobMessage["role"], content: message.content });
  }
  return { jobId, modelId, messages: copied, maxTokens: maxTokens as number };
}

function isJobId(jobId: unknown): jobId is string {
  return typeof jobId === "string" && jobId !== "" && jobId.length <= MAX_JOB_ID_CHARS;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
