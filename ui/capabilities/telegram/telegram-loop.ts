import { errorText, type TelegramConfigView } from "../../bridge";
import { getUpdates, retryAfterOf, TelegramError } from "./telegram-bot-api";
import type { TelegramChannel, TelegramPaired, TelegramRun } from "./telegram-channel";
import { handleTelegramMessage, type IncomingText } from "./telegram-message";
import { CONFLICT_PROBLEM, UNAUTHORIZED_PROBLEM } from "./telegram-texts";
import { scrubToken } from "./telegram-token-scrub";

/** The pause after a failure, and while the channel is off or has no token. */
export const TELEGRAM_PAUSE_MS = 10_000;

/** What one round of the loop came to: how long to wait, and why when it failed. */
export interface TelegramStep {
  pauseMs: number;
  /** The failure's text, without the bot token. */
  problem?: string;
}

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isId(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value);
}

function updateId(update: unknown): number {
  const id = isObject(update) ? update.update_id : undefined;
  return isId(id) ? id : 0;
}

/** The chat, sender and text of a plain text message; null for edits, photos and every other kind. */
function textMessage(update: unknown): IncomingText | null {
  const message = isObject(update) && isObject(update.message) ? update.message : null;
  const chatId = message && isObject(message.chat) ? message.chat.id : undefined;
  if (!isId(chatId) || typeof message?.text !== "string") return null;
  const fromId = isObject(message.from) ? message.from.id : undefined;
  return { chatId, fromId: isId(fromId) ? fromId : null, text: message.text };
}

/**
 * The pairing as stored. One kept before the paired person was recorded names only a chat: in a
 * private chat that is the person, but a group must pair again.
 */
export function storedPairing(config: TelegramConfigView): TelegramPaired | null {
  const chatId = config.boundChatId;
  if (!isId(chatId)) return null;
  if (isId(config.boundUserId)) return { chatId, userId: config.boundUserId };
  return chatId > 0 ? { chatId, userId: chatId } : null;
}

/** What the Channels section says of a failure, for those the user must mend. */
function problemOf(error: unknown): string | null {
  if (!(error instanceof TelegramError)) return null;
  if (error.status === 401) return UNAUTHORIZED_PROBLEM;
  if (error.status === 409) return CONFLICT_PROBLEM;
  return null;
}

/** Starts from the update after the last one stored when the bot is new to this run. */
function followBot(run: TelegramRun, token: string, config: TelegramConfigView): void {
  const bot = token.split(":")[0] ?? "";
  if (run.bot === bot) return;
  run.bot = bot;
  const last = isId(config.lastUpdateId) ? config.lastUpdateId : null;
  run.offset = last === null ? 0 : last + 1;
  run.storedUpdateId = last;
}

/** Keeps the last update handled, so a restart does not answer it again. */
async function storeHandled(channel: TelegramChannel): Promise<void> {
  const { run, deps } = channel;
  const last = run.offset - 1;
  if (last < 0 || run.storedUpdateId === last) return;
  try {
    await deps.bridge.telegramSetConfig({ lastUpdateId: last });
    run.storedUpdateId = last;
  } catch {
    // Not kept: after a restart this update may be answered again, which beats not answering.
  }
}

/**
 * One round: read the configuration and the token, ask Telegram for the updates after the offset
 * and answer each text message in order. The offset passes an update, and is stored, before the
 * update is handled, so no update is handled twice, even when its handling fails or the app ends.
 */
export async function telegramLoopStep(channel: TelegramChannel): Promise<TelegramStep> {
  const { deps, run } = channel;
  let token = "";
  try {
    const config = await deps.bridge.telegramGetConfig();
    if (!config.enabled || !config.hasToken) {
      deps.pairing.setProblem(null);
      return { pauseMs: TELEGRAM_PAUSE_MS };
    }
    token = await deps.bridge.telegramGetToken();
    if (token === "") return { pauseMs: TELEGRAM_PAUSE_MS };
    followBot(run, token, config);

    const updates = await getUpdates(deps, token, run.offset);
    deps.pairing.setProblem(null);
    let paired = storedPairing(config);
    for (const update of updates) {
      run.offset = Math.max(run.offset, updateId(update) + 1);
      const message = textMessage(update);
      if (!message) continue;
      await storeHandled(channel);
      paired = await handleTelegramMessage(channel, token, paired, message);
    }
    await storeHandled(channel);
    return { pauseMs: 0 };
  } catch (error) {
    const problem = problemOf(error);
    if (problem !== null) deps.pairing.setProblem(problem);
    // Telegram's 429 names its own wait; the fixed pause is the least.
    return {
      pauseMs: Math.max(TELEGRAM_PAUSE_MS, retryAfterOf(error)),
      problem: scrubToken(errorText(error), token),
    };
  }
}

/** Answers the paired Telegram chat for as long as the app runs; never returns. */
export async function telegramLoop(channel: TelegramChannel): Promise<never> {
  for (;;) {
    const step = await telegramLoopStep(channel);
    if (step.pauseMs > 0) await channel.deps.sleep(step.pauseMs);
  }
}
