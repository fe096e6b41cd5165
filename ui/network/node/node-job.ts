import { engineAuthHeaders, readSseData, CHAT_COMPLETIONS_PATH } from "../../conversation/clients";
import { errorText } from "../../bridge";
import { BANDWIDTH_REACHED, contributionReason } from "./node-contribution";
import type { JobContext } from "./node-job-context";
import { NODE_BUSY } from "./node-slots";
import type { JobMessage, NodeAnswer, NodeJob } from "./node-types";

export const ENGINE_NOT_READY = "engine not ready";

/** Sends one message on the job's connection; false when it could not go (the socket closed). */
export type SendText = (text: string) => boolean;

/**
 * Serves one job that arrived as a message of `frameBytes` bytes. The engine and its model are
 * checked first, as they cost nothing; then the owner's limits and a free slot. The answer is
 * streamed from the local engine as "chunk" answers and closed with "done", or "error" on any
 * failure. Every message of a served job, the job's own included, is counted as it moves, and the
 * job is stopped with "monthly bandwidth limit reached" once the month's budget is spent, so the
 * limit is passed by one message at most. A refused job counts nothing.
 * Job contents are never shown or kept.
 */
export async function serveJob(
  job: NodeJob,
  frameBytes: number,
  context: JobContext,
  send: SendText,
  signal?: AbortSignal,
): Promise<void> {
  const { jobId } = job;
  const refuse = (message: string) => void send(JSON.stringify({ type: "error", jobId, message }));
  const status = context.engineStatus();
  if (status.state !== "ready" || !status.baseUrl) return refuse(ENGINE_NOT_READY);
  if (status.modelId !== job.modelId) return refuse(`model ${job.modelId} not loaded`);

  const { limits, meter, slots } = context;
  const check = (inputs = limits.latest()) => contributionReason(inputs, limits.bytesLeft(), frameBytes);
  const inputs = await limits.read();
  const early = check(inputs);
  if (early !== null) return refuse(early);
  let slotCount: number;
  try {
    slotCount = await slots.slotCount(status, signal);
  } catch (error) {
    return refuse(errorText(error));
  }
  // From here to the engine request nothing else runs, so the budget and the slot are taken at once.
  const reason = check();
  if (reason !== null) return refuse(reason);
  const release = slots.take(slotCount);
  if (release === null) return refuse(NODE_BUSY);

  meter.add(frameBytes);
  let bytes = frameBytes;
  /** Sends and counts one answer; false, sending nothing, once the month's budget is spent. */
  const sendCounted = (answer: NodeAnswer): boolean => {
    if (limits.bytesLeft() <= 0) return false;
    const text = JSON.stringify(answer);
    if (send(text)) {
      const size = utf8Length(text);
      meter.add(size);
      bytes += size;
    }
    return true;
  };
  // Stops the engine's answer when the budget runs out, or when the connection goes.
  const stop = new AbortController();
  const stopWithConnection = () => stop.abort(signal?.reason);
  signal?.addEventListener("abort", stopWithConnection);
  if (signal?.aborted) stopWithConnection();
  let outputTokens = 0;
  try {
    const response = await context.fetch(status.baseUrl + CHAT_COMPLETIONS_PATH, {
      method: "POST",
      headers: { "content-type": "application/json", ...engineAuthHeaders(status) },
      body: JSON.stringify({ messages: job.messages, stream: true, max_tokens: job.maxTokens }),
      signal: stop.signal,
    });
    if (!response.ok || !response.body) {
      await response.body?.cancel().catch(() => undefined);
      throw new Error(`engine ${response.status}`);
    }
    let spent = false;
    for await (const payload of readSseData(response.body)) {
      const piece = answerPiece(JSON.parse(payload));
      if (piece === null) continue;
      if (!sendCounted({ type: "chunk", jobId, delta: piece })) {
        spent = true;
        break;
      }
      outputTokens += 1;
    }
    const usage = { inputTokens: inputTokens(job.messages), outputTokens };
    if (spent || !sendCounted({ type: "done", jobId, usage })) refuse(BANDWIDTH_REACHED);
  } catch (error) {
    if (!sendCounted({ type: "error", jobId, message: errorText(error) })) refuse(BANDWIDTH_REACHED);
  } finally {
    signal?.removeEventListener("abort", stopWithConnection);
    stop.abort();
    release();
    await meter.record(context.bridge, bytes);
  }
}

/** The answer text of one streamed payload; reasoning text is not part of the answer. */
function answerPiece(payload: unknown): string | null {
  const choices = isObject(payload) ? payload.choices : undefined;
  const choice: unknown = Array.isArray(choices) ? choices[0] : undefined;
  const delta = isObject(choice) ? choice.delta : undefined;
  const content = isObject(delta) ? delta.content : undefined;
  return typeof content === "string" && content !== "" ? content : null;
}

/** An estimate: the contents' UTF-16 length over 4, rounded up. */
export function inputTokens(messages: readonly JobMessage[]): number {
  return Math.ceil(messages.reduce((sum, m) => sum + m.content.length, 0) / 4);
}

/** UTF-8 byte length without encoding the text; a lone surrogate counts as its 3-byte replacement. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length && isLowSurrogate(text.charCodeAt(i + 1))) {
      bytes += 4;
      i += 1;
    } else bytes += 3;
  }
  return bytes;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
