import type { EngineStatus } from "../../../bridge";
import {
  startLlamaServer,
  type LlamaReply,
  type LlamaServer,
} from "../../../conversation/clients/test-support/local-engine.mjs";
import { startTelegramBotApi, type TelegramBotApi } from "../../../../tests/stand-ins/telegram/server.mjs";
import { TelegramPairing } from "../../telegram-setup";
import { newTelegramRun, type Repeater, type TelegramChannel, type TelegramDeps } from "../telegram-channel";
import { telegramBackEnd, type StoredTelegram } from "./telegram-back-end";

const ENGINE_KEY = "engine-key-1";

export const CODE = "482913";
/** The codes made after CODE, one each time the budget of wrong codes is spent. */
export const NEXT_CODES = ["604117", "731562", "850439"];

/** A repeating timer that runs only when the test says so. */
export class ManualRepeater {
  private readonly timers = new Set<{ run: () => void; everyMs: number }>();
  readonly repeat: Repeater = (run, everyMs) => {
    const timer = { run, everyMs };
    this.timers.add(timer);
    return () => this.timers.delete(timer);
  };
  /** Runs each live timer once, as when its interval has passed. */
  tick(): void {
    for (const timer of [...this.timers]) timer.run();
  }
  live(): number[] {
    return [...this.timers].map((t) => t.everyMs);
  }
}

export interface TelegramHarness {
  api: TelegramBotApi;
  engine: LlamaServer;
  channel: TelegramChannel;
  stored: StoredTelegram;
  fake: ReturnType<typeof telegramBackEnd>["fake"];
  /** Every pause asked of the injected sleep. */
  sleeps: number[];
  /** The channel's clock, in ms; tests move it. */
  clock: { ms: number };
  pairing: TelegramPairing;
  repeater: ManualRepeater;
  setEngine(status: EngineStatus): void;
  close(): Promise<void>;
}

/**
 * The channel against the stand-in Bot API and the stand-in engine, with a stored token that is
 * switched on. Long polls last a few milliseconds; the injected sleep only records its pauses.
 */
export async function telegramHarness(
  options: { script?: LlamaReply[]; stored?: Partial<StoredTelegram>; deps?: Partial<TelegramDeps> } = {},
): Promise<TelegramHarness> {
  const api = await startTelegramBotApi({ pollSecondMs: 2 });
  const engine = await startLlamaServer({ script: options.script ?? [], apiKey: ENGINE_KEY });
  const { fake, stored } = telegramBackEnd({ botToken: api.token, enabled: true, ...options.stored });
  let status: EngineStatus = { state: "ready", baseUrl: engine.baseUrl, apiKey: ENGINE_KEY };
  const sleeps: number[] = [];
  const clock = { ms: 1_767_600_000_000 };
  let made = 0;
  const pairing = new TelegramPairing(() => [CODE, ...NEXT_CODES][made++ % (NEXT_CODES.length + 1)]!);
  const repeater = new ManualRepeater();
  const setting = { now: new Date(Date.UTC(2026, 0, 5, 9, 30)), locale: "en-GB", timeZone: "UTC" };
  const channel: TelegramChannel = {
    deps: {
      bridge: fake.bridge,
      engineStatus: () => status,
      pairing,
      repeat: repeater.repeat,
      fetch: (input, init) => fetch(input, init),
      now: () => clock.ms,
      sleep: async (ms) => void sleeps.push(ms),
      apiBase: api.url,
      promptSetting: () => setting,
      ...options.deps,
    },
    run: newTelegramRun(),
  };
  return {
    api,
    engine,
    channel,
    stored,
    fake,
    sleeps,
    clock,
    pairing,
    repeater,
    setEngine: (next) => (status = next),
    close: async () => {
      await api.close();
      await engine.close();
    },
  };
}
