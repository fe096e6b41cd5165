// What the page knows of the Telegram channel without loading it: pairing code, token.
export { makePairingCode } from "./telegram-pairing-code";
export { type PairingSnapshot, TelegramPairing, WRONG_CODE_BUDGET } from "./telegram-pairing";
export { canSaveToken, isPaired, saveBotToken } from "./telegram-settings";
export { telegramPairing } from "./this-run-pairing";
