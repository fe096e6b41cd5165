import type { Bridge, TelegramConfigView } from "../../bridge";

/** Whether a typed bot token may be saved. */
export function canSaveToken(text: string): boolean {
  return text.trim() !== "";
}

/** Stores a newly typed token and turns the channel on. */
export function saveBotToken(bridge: Pick<Bridge, "telegramSetConfig">, text: string): Promise<null> {
  return bridge.telegramSetConfig({ botToken: text.trim(), enabled: true });
}

/**
 * Whether a person is paired. A group paired before the person was recorded must pair again,
 * since anyone in it would count; in a private chat the chat is the person.
 */
export function isPaired(config: TelegramConfigView): boolean {
  const chat = config.boundChatId;
  if (chat === undefined || chat === null) return false;
  return (config.boundUserId !== undefined && config.boundUserId !== null) || chat > 0;
}
