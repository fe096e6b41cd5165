import type { EngineStatus } from "../../../bridge";
import {
  startLlamaServer,
  type LlamaReply,
  type LlamaServer,
} from "../../../conversation/clients/test-support/local-engine.mjs";
import { startTelegramBotApi, type TelegramBotApi } from "../../../../tests/stand-ins/telegram/server.mjs";
import { newTelegramRun, type TelegramChannel, type TelegramDeps } from "../telegram-channel";
import { telegramBackEnd, type StoredTelegram } from "./telegram-back-end";

const ENGINE_KEY = "engine-key-1";

export const CODE = "482913";

export interface TelegramHarness {
  api: TelegramBotApi;
  engine: LlamaServer;
  channel: TelegramChannel;
  stored: StoredTelegram;
  fake: ReturnType<typeof telegramBackEnd>["fake"];
  /** Every pause asked of the injected sleep. */
  sleeps: number[];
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
  const setting = { now: new Date(Date.UTC(2026, 0, 5, 9, 30)), locale: "en-GB", timeZone: "UTC" };
  const channel: TelegramChannel = {
    deps: {
      bridge: fake.bridge,
      engineStatus: () => status,
      pairingCode: CODE,
      fetch: (input, init) => fetch(input, init),
      now: () => setting.now.getTime(),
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
    setEngine: (next) => (status = next),
    close: async () => {
      await api.close();
      await engine.close();
    },
  };
}
