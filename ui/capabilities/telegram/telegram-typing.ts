import { sendChatAction, type TelegramHttp } from "./telegram-bot-api";
import type { Repeater } from "./telegram-channel";

/** Telegram shows "typing…" for about five seconds; it is sent again before that ends. */
export const TYPING_EVERY_MS = 4_000;

const intervalRepeater: Repeater = (run, everyMs) => {
  const timer = setInterval(run, everyMs);
  return () => clearInterval(timer);
};

/**
 * Shows "typing…" in the chat, once the first action is through, and every 4 seconds until the
 * returned function is called. A chat action that fails changes nothing of the answer, so it is
 * not reported.
 */
export async function keepTyping(
  http: TelegramHttp & { repeat?: Repeater },
  token: string,
  chatId: number,
): Promise<() => void> {
  const send = () => sendChatAction(http, token, chatId).catch(() => undefined);
  await send();
  return (http.repeat ?? intervalRepeater)(() => void send(), TYPING_EVERY_MS);
}
