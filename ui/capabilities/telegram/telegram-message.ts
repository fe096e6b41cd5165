import type { TelegramChannel } from "./telegram-channel";
import { sendTelegramText } from "./telegram-send-text";
import { PAIRED_TEXT, PAIRING_PROMPT_TEXT, PRIVATE_TEXT } from "./telegram-texts";
import { telegramTurn } from "./telegram-turn";

/** Wrong pairing codes a chat may send in one run; after that it gets no answer at all. */
export const MAX_WRONG_CODES = 5;

/** Texts that could be a pairing code; only these count as guesses. */
const CODE_SHAPE = /^\d{6}$/;

/**
 * Answers one text message and gives the paired chat afterwards: pairs the chat that sends this
 * run's code, refuses other chats, and answers the paired one with a turn.
 */
export async function handleTelegramMessage(
  channel: TelegramChannel,
  token: string,
  paired: number | null,
  chatId: number,
  text: string,
): Promise<number | null> {
  const { deps, run } = channel;
  const reply = (answer: string) => sendTelegramText(deps, token, chatId, answer);
  // A chat that keeps guessing is ignored for the rest of the run, so the code cannot be tried out.
  if ((run.wrongCodes.get(chatId) ?? 0) >= MAX_WRONG_CODES) return paired;

  if (paired === null) {
    const guess = text.trim();
    if (guess === deps.pairingCode) {
      await deps.bridge.telegramSetConfig({ boundChatId: chatId });
      await reply(PAIRED_TEXT);
      return chatId;
    }
    if (CODE_SHAPE.test(guess)) run.wrongCodes.set(chatId, (run.wrongCodes.get(chatId) ?? 0) + 1);
    await reply(PAIRING_PROMPT_TEXT);
    return null;
  }
  if (chatId !== paired) {
    await reply(PRIVATE_TEXT);
    return paired;
  }
  await reply(await telegramTurn(text, run.history, deps.engineStatus, deps));
  return paired;
}
