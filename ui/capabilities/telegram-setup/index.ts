// What the page knows of the Telegram channel without loading it: pairing code, token.
export { pairingCode } from "./telegram-pairing-code";
export { canSaveToken, isPaired, saveBotToken } from "./telegram-settings";
