import type { TelegramChannel, TelegramPaired } from "./telegram-channel";
import { judgeGuess } from "./telegram-pairing-guard";
import { sendTelegramText } from "./telegram-send-text";
import { PAIRED_TEXT, PAIRING_PROMPT_TEXT, PRIVATE_TEXT, waitText } from "./telegram-texts";
import { telegramTurn } from "./telegram-turn";
import { keepTyping } from "./telegram-typing";

/** One text message: its chat, who sent it (none for a channel or an anonymous admin), its text. */
export interface IncomingText {
  chatId: number;
  fromId: number | null;
  text: string;
}

/**
 * Answers one text message and gives the pairing afterwards: pairs the chat and the sender that
 * send this run's code, refuses other chats, and answers the paired person with a turn.
 */
export async function handleTelegramMessage(
  channel: TelegramChannel,
  token: string,
  paired: TelegramPaired | null,
  message: IncomingText,
): Promise<TelegramPaired | null> {
  const { deps, run } = channel;
  const { chatId, fromId, text } = message;
  const reply = (answer: string) => sendTelegramText(deps, token, chatId, answer);

  if (paired === null) {
    // Pairing binds a person, so a message nobody in particular sent cannot pair.
    if (fromId === null) return null;
    const verdict = judgeGuess(deps.pairing, run.guesses, chatId, text, deps.now());
    switch (verdict.kind) {
      case "paired":
        await deps.bridge.telegramSetConfig({ boundChatId: chatId, boundUserId: fromId });
        await reply(PAIRED_TEXT);
        return { chatId, userId: fromId };
      case "waiting":
        await reply(waitText(verdict.waitMs));
        return null;
      case "wrong":
      case "not-a-code":
        await reply(PAIRING_PROMPT_TEXT);
        return null;
    }
  }
  if (chatId !== paired.chatId) {
    await reply(PRIVATE_TEXT);
    return paired;
  }
  // The other members of a paired group are not answered at all, so the group is not flooded.
  if (fromId !== paired.userId) return paired;

  const stopTyping = await keepTyping(deps, token, chatId);
  let answer: string;
  try {
    answer = await telegramTurn(text, run.history, deps.engineStatus, deps);
  } finally {
    stopTyping();
  }
  await reply(answer);
  return paired;
}
