import type { Bridge, TelegramConfigView } from "../../bridge";

/** Whether a typed bot token may be saved. */
export function canSaveToken(text: string): boolean {
  return text.trim() !== "";
}

/** Stores a newly typed token and turns the channel on. */
export function saveBotToken(bridge: Pick<Bridge, "telegramSetConfig">, text: string): Promise<null> {
  return bridge.telegramSetConfig({ botToken: text.trim(), enabled: true });
}

export function isPaired(config: TelegramConfigView): boolean {
  return config.boundChatId !== undefined && config.boundChatId !== null;
}
