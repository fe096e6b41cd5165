import type { Bridge, EngineStatus } from "../../bridge";
import type { TelegramHttp } from "./telegram-bot-api";
import type { TelegramHistoryMessage, TelegramTurnDeps } from "./telegram-turn";

/** What the Telegram channel needs from the page; everything that reaches outside is injected. */
export interface TelegramDeps extends TelegramHttp, TelegramTurnDeps {
  bridge: TelegramTurnDeps["bridge"] & Pick<Bridge, "telegramGetConfig" | "telegramGetToken" | "telegramSetConfig">;
  engineStatus: () => EngineStatus;
  /** This run's pairing code. */
  pairingCode: string;
}

/** The channel's state for one run of the app, in memory only. */
export interface TelegramRun {
  /** The next update id to ask for. */
  offset: number;
  history: TelegramHistoryMessage[];
  /** Wrong pairing codes per chat. */
  wrongCodes: Map<number, number>;
}

export interface TelegramChannel {
  deps: TelegramDeps;
  run: TelegramRun;
}

export function newTelegramRun(): TelegramRun {
  return { offset: 0, history: [], wrongCodes: new Map() };
}
