import { errorText } from "../../bridge";
import { getUpdates, retryAfterOf } from "./telegram-bot-api";
import type { TelegramChannel } from "./telegram-channel";
import { handleTelegramMessage } from "./telegram-message";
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

function updateId(update: unknown): number {
  const id = isObject(update) ? update.update_id : undefined;
  return typeof id === "number" && Number.isSafeInteger(id) ? id : 0;
}

/** The chat and text of a plain text message; null for edits, photos and every other kind. */
function textMessage(update: unknown): { chatId: number; text: string } | null {
  const message = isObject(update) && isObject(update.message) ? update.message : null;
  const chatId = message && isObject(message.chat) ? message.chat.id : undefined;
  if (typeof chatId !== "number" || !Number.isSafeInteger(chatId)) return null;
  return typeof message?.text === "string" ? { chatId, text: message.text } : null;
}

/**
 * One round: read the configuration and the token, ask Telegram for the updates after the offset
 * and answer each text message in order. The offset passes an update before it is handled, so no
 * update is handled twice, even when its handling fails.
 */
export async function telegramLoopStep(channel: TelegramChannel): Promise<TelegramStep> {
  const { deps, run } = channel;
  let token = "";
  try {
    const config = await deps.bridge.telegramGetConfig();
    if (!config.enabled || !config.hasToken) return { pauseMs: TELEGRAM_PAUSE_MS };
    token = await deps.bridge.telegramGetToken();
    if (token === "") return { pauseMs: TELEGRAM_PAUSE_MS };

    const updates = await getUpdates(deps, token, run.offset);
    let paired = typeof config.boundChatId === "number" ? config.boundChatId : null;
    for (const update of updates) {
      run.offset = Math.max(run.offset, updateId(update) + 1);
      const message = textMessage(update);
      if (message) paired = await handleTelegramMessage(channel, token, paired, message.chatId, message.text);
    }
    return { pauseMs: 0 };
  } catch (error) {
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
