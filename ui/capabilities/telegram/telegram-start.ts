import type { Bridge } from "../../bridge";
import { watchEngineStatus } from "../../network/node";
import type { TelegramPairing } from "../telegram-setup";
import { newTelegramRun } from "./telegram-channel";
import { telegramLoop } from "./telegram-loop";

/** Starts the Telegram loop with the page's own fetch, clock and timers. */
export function startTelegramLoop(bridge: Bridge, pairing: TelegramPairing): void {
  void telegramLoop({
    deps: {
      bridge,
      engineStatus: watchEngineStatus(bridge),
      pairing,
      fetch: (input, init) => fetch(input, init),
      now: () => Date.now(),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    },
    run: newTelegramRun(),
  });
}
