import { TELEGRAM_API_BASE } from "../../config";
import { errorText } from "../../bridge";
import { encodeTokenForPath, scrubToken } from "./telegram-token-scrub";

export const POLL_TIMEOUT_SECONDS = 50;
/** Telegram answers a long poll within its timeout; past this margin the request is given up. */
export const POLL_DEADLINE_MS = (POLL_TIMEOUT_SECONDS + 20) * 1000;
export const SEND_DEADLINE_MS = 30_000;
/** The longest wait a 429 answer is believed for, so a bad answer cannot park the loop for days. */
export const MAX_RETRY_AFTER_MS = 3_600_000;

/** How the channel reaches the Bot API; injected so tests use a stand-in or a fake. */
export interface TelegramHttp {
  fetch(input: string, init?: RequestInit): Promise<Response>;
  sleep(ms: number): Promise<void>;
  /** The Bot API's address; the build setting unless given. */
  apiBase?: string;
  /** A signal that aborts after `ms`; `AbortSignal.timeout` unless given. */
  deadline?(ms: number): AbortSignal | undefined;
}

/**
 * A failed Bot API call; `retryAfterMs` is set when Telegram said how long to wait, `status` when
 * it answered with an error status.
 */
export class TelegramError extends Error {
  constructor(
    message: string,
    readonly retryAfterMs?: number,
    readonly status?: number,
  ) {
    super(message);
    this.name = "TelegramError";
  }
}

/** The wait a failure asks for, or 0 when it names none. */
export function retryAfterOf(error: unknown): number {
  return error instanceof TelegramError && error.retryAfterMs !== undefined ? error.retryAfterMs : 0;
}

function defaultDeadline(ms: number): AbortSignal | undefined {
  return typeof AbortSignal.timeout === "function" ? AbortSignal.timeout(ms) : undefined;
}

/** Calls one Bot API method; a network failure's text never carries the token. */
async function call(http: TelegramHttp, token: string, path: string, init: RequestInit, deadlineMs: number) {
  const base = http.apiBase ?? TELEGRAM_API_BASE;
  const signal = (http.deadline ?? defaultDeadline)(deadlineMs);
  try {
    return await http.fetch(`${base}/bot${encodeTokenForPath(token)}/${path}`, signal ? { ...init, signal } : init);
  } catch (error) {
    throw new TelegramError(scrubToken(errorText(error), token));
  }
}

/** `parameters.retry_after` of an error answer, in milliseconds, bounded; undefined when absent. */
async function retryAfterIn(response: Response): Promise<number | undefined> {
  try {
    const body: unknown = await response.json();
    const seconds = (body as { parameters?: { retry_after?: unknown } } | null)?.parameters?.retry_after;
    if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0) return undefined;
    return Math.min(seconds * 1000, MAX_RETRY_AFTER_MS);
  } catch {
    return undefined;
  }
}

/** The updates after `offset`, held by Telegram for up to 50 seconds while there are none. */
export async function getUpdates(http: TelegramHttp, token: string, offset: number): Promise<unknown[]> {
  const response = await call(
    http,
    token,
    `getUpdates?timeout=${POLL_TIMEOUT_SECONDS}&offset=${offset}`,
    { method: "GET" },
    POLL_DEADLINE_MS,
  );
  if (!response.ok) {
    throw new TelegramError(`getUpdates ${response.status}`, await retryAfterIn(response), response.status);
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch (error) {
    throw new TelegramError(scrubToken(`telegram getUpdates: ${errorText(error)}`, token));
  }
  const answer = body as { ok?: unknown; result?: unknown } | null;
  if (answer?.ok !== true) throw new TelegramError("telegram getUpdates not ok");
  return Array.isArray(answer.result) ? answer.result : [];
}

/**
 * Sends one piece of text. Answers null once Telegram took the request (other error statuses are
 * not examined), or, when it answered 429, the wait it asked for in milliseconds (0 when unsaid).
 */
export async function sendMessage(
  http: TelegramHttp,
  token: string,
  chatId: number,
  text: string,
): Promise<number | null> {
  const response = await call(
    http,
    token,
    "sendMessage",
    {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ chat_id: chatId, text }),
    },
    SEND_DEADLINE_MS,
  );
  if (response.status === 429) return (await retryAfterIn(response)) ?? 0;
  await response.arrayBuffer().catch(() => undefined);
  return null;
}

/** Shows "typing…" in the chat for about five seconds, or until a message is sent there. */
export async function sendChatAction(http: TelegramHttp, token: string, chatId: number): Promise<void> {
  const response = await call(
    http,
    token,
    "sendChatAction",
    {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ chat_id: chatId, action: "typing" }),
    },
    SEND_DEADLINE_MS,
  );
  await response.arrayBuffer().catch(() => undefined);
}
