import type { Bridge, EngineStatus } from "../../bridge";
import type { TelegramPairing } from "../telegram-setup";
import type { TelegramHttp } from "./telegram-bot-api";
import type { ChatGuesses } from "./telegram-pairing-guard";
import type { TelegramHistoryMessage, TelegramTurnDeps } from "./telegram-turn";

/** Runs `run` every `everyMs` until the returned function is called. */
export type Repeater = (run: () => void, everyMs: number) => () => void;

/** What the Telegram channel needs from the page; everything that reaches outside is injected. */
export interface TelegramDeps extends TelegramHttp, TelegramTurnDeps {
  bridge: TelegramTurnDeps["bridge"] & Pick<Bridge, "telegramGetConfig" | "telegramGetToken" | "telegramSetConfig">;
  engineStatus: () => EngineStatus;
  sleep(ms: number): Promise<void>;
  /** This run's pairing code, and where the Channels section reads the channel's problems. */
  pairing: TelegramPairing;
  /** The timer that repeats "typing…"; `setInterval` unless given. */
  repeat?: Repeater;
}

/** The paired chat and the one person in it who is answered. */
export interface TelegramPaired {
  chatId: number;
  userId: number;
}

/** The channel's state for one run of the app, in memory only. */
export interface TelegramRun {
  /** The next update id to ask for. */
  offset: number;
  /** The bot the offset belongs to (the token's part before the colon); null before the first read. */
  bot: string | null;
  /** The last update id stored, so it is written again only when it moved. */
  storedUpdateId: number | null;
  history: TelegramHistoryMessage[];
  /** Wrong pairing codes per chat, and how long each must wait. */
  guesses: Map<number, ChatGuesses>;
}

export interface TelegramChannel {
  deps: TelegramDeps;
  run: TelegramRun;
}

export function newTelegramRun(): TelegramRun {
  return { offset: 0, bot: null, storedUpdateId: null, history: [], guesses: new Map() };
}
