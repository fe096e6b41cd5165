import { engineAuthHeaders, readSseData, CHAT_COMPLETIONS_PATH } from "../../conversation/clients";
import { errorText } from "../../bridge";
import { contributionReason } from "./node-contribution";
import type { JobDeps, JobMessage, NodeAnswer, NodeJob } from "./node-types";

export const ENGINE_NOT_READY = "engine not ready";

/**
 * Serves one job: the limits, the engine and its model are checked, then the answer is streamed
 * from the local engine as "chunk" answers and closed with "done", or "error" on any failure.
 * Once the engine is asked, the bytes moved are added to the month's count whatever happens.
 * Job contents are never shown or kept.
 */
export async function serveJob(
  job: NodeJob,
  deps: JobDeps,
  send: (answer: NodeAnswer) => void,
  signal?: AbortSignal,
): Promise<void> {
  const { jobId } = job;
  const fail = (message: string) => send({ type: "error", jobId, message });
  let baseUrl: string;
  let authHeaders: Record<string, string>;
  try {
    const reason = await contributionReason(deps.bridge);
    if (reason !== null) return fail(reason);
    const status = deps.engineStatus();
    if (status.state !== "ready" || !status.baseUrl) return fail(ENGINE_NOT_READY);
    if (status.modelId !== job.modelId) return fail(`model ${job.modelId} not loaded`);
    baseUrl = status.baseUrl;
    authHeaders = engineAuthHeaders(status);
  } catch (error) {
    return fail(errorText(error));
  }

  let bytes = job.messages.reduce((sum, m) => sum + utf8Length(m.content), 0);
  let outputTokens = 0;
  try {
    const response = await deps.fetch(baseUrl + CHAT_COMPLETIONS_PATH, {
      method: "POST",
      headers: { "content-type": "application/json", ...authHeaders },
      body: JSON.stringify({ messages: job.messages, stream: true, max_tokens: job.maxTokens }),
      signal,
    });
    if (!response.ok || !response.body) {
      await response.body?.cancel().catch(() => undefined);
      throw new Error(`engine ${response.status}`);
    }
    for await (const payload of readSseData(response.body)) {
      const piece = answerPiece(JSON.parse(payload));
      if (piece === null) continue;
      outputTokens += 1;
      bytes += utf8Length(piece);
      send({ type: "chunk", jobId, delta: piece });
    }
    send({ type: "done", jobId, usage: { inputTokens: inputTokens(job.messages), outputTokens } });
  } catch (error) {
    fail(errorText(error));
  } finally {
    await deps.bridge.usageAddBytes(bytes).catch(() => undefined);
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
