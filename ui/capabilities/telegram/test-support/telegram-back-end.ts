import type { TelegramConfigView } from "../../../bridge";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";

export interface StoredTelegram {
  botToken: string;
  boundChatId?: number;
  boundUserId?: number;
  enabled: boolean;
  lastUpdateId?: number;
}

/** A fake back end whose Telegram record behaves like the stored one: a new token drops the pairing. */
export function telegramBackEnd(initial: StoredTelegram = { botToken: "", enabled: false }) {
  const fake = new FakeBridge();
  const stored: StoredTelegram = { ...initial };
  fake.handle("telegram_get_config", () => {
    const view: TelegramConfigView = { hasToken: stored.botToken !== "", enabled: stored.enabled };
    if (stored.botToken !== "") view.tokenMasked = `••••${[...stored.botToken].slice(-4).join("")}`;
    if (stored.boundChatId !== undefined) view.boundChatId = stored.boundChatId;
    if (stored.boundUserId !== undefined) view.boundUserId = stored.boundUserId;
    if (stored.lastUpdateId !== undefined) view.lastUpdateId = stored.lastUpdateId;
    return view;
  });
  fake.handle("telegram_get_token", () => stored.botToken);
  fake.handle("telegram_set_config", ({ botToken, enabled, boundChatId, boundUserId, lastUpdateId }) => {
    if (botToken !== undefined) {
      if (botToken !== stored.botToken) {
        delete stored.boundChatId;
        delete stored.boundUserId;
        delete stored.lastUpdateId;
      }
      stored.botToken = botToken;
    }
    if (enabled !== undefined) stored.enabled = enabled;
    if (boundChatId !== undefined) stored.boundChatId = boundChatId;
    if (boundUserId !== undefined) stored.boundUserId = boundUserId;
    if (lastUpdateId !== undefined) stored.lastUpdateId = lastUpdateId;
    return null;
  });
  fake.handle("telegram_clear", () => {
    stored.botToken = "";
    stored.enabled = false;
    delete stored.boundChatId;
    delete stored.boundUserId;
    delete stored.lastUpdateId;
    return null;
  });
  return { fake, stored };
}
