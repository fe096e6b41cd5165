// The Telegram channel's loop and turns. Loaded with import().
export { startTelegramLoop } from "./telegram-start";
