import { sendMessage, TelegramError, type TelegramHttp } from "./telegram-bot-api";
import { EMPTY_REPLY_TEXT } from "./telegram-texts";

/** The largest piece of a reply, in UTF-16 code units. */
export const PIECE_LENGTH = 4000;
/** Tries of one piece that Telegram answers 429. */
export const SEND_TRIES = 3;
/** The shortest wait before sending a rate-limited piece again. */
export const MIN_SEND_RETRY_MS = 1000;

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/**
 * Cuts a text into pieces of at most 4000 UTF-16 code units. A cut that would fall inside a
 * surrogate pair (an emoji, say) moves before the pair, so each piece stays valid text.
 */
export function splitTelegramText(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(start + PIECE_LENGTH, text.length);
    if (end < text.length && isHighSurrogate(text.charCodeAt(end - 1)) && isLowSurrogate(text.charCodeAt(end))) end--;
    pieces.push(text.slice(start, end));
    start = end;
  }
  return pieces;
}

/**
 * Sends a reply in pieces, one after the other ("(empty)" for an empty text). A piece that
 * Telegram rate-limits is sent again after the wait it asked for; a network failure fails the call.
 */
export async function sendTelegramText(http: TelegramHttp, token: string, chatId: number, text: string): Promise<void> {
  for (const piece of splitTelegramText(text === "" ? EMPTY_REPLY_TEXT : text)) {
    for (let attempt = 1; ; attempt++) {
      const wait = await sendMessage(http, token, chatId, piece);
      if (wait === null) break;
      if (attempt >= SEND_TRIES) throw new TelegramError("sendMessage 429", wait);
      await http.sleep(Math.max(wait, MIN_SEND_RETRY_MS));
    }
  }
}
