import { TelegramPairing } from "./telegram-pairing";

/** This run's pairing: made once when the page loads, so every start of the app has a new code. */
export const telegramPairing = new TelegramPairing();
