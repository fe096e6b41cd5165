import {
  confirmEngine,
  engineAuthHeaders,
  accountCredential,
  streamAnthropic,
  streamChat,
  streamOpenAiAccount,
  type ChatEvent,
  type WireMessage,
} from "../../conversation/clients";
import type { Bridge, EngineStatus, ProviderAccount } from "../../bridge";
import { buildSystemPrompt, currentPromptSetting, type PromptSetting, stripThinking } from "../../conversation/turn";
import { classifyPrompt, isSensitive, pickProviderAccount } from "../../conversation/routing";
import type { ToolBridge } from "../tools";
import { ENGINE_NOT_READY_TEXT, NO_REPLY_TEXT, TELEGRAM_PROMPT_ADDITION } from "./telegram-texts";
import { telegramToolExecutor, telegramToolSpecs } from "./telegram-tools";

/** Messages a Telegram request carries, the new one included. */
export const TELEGRAM_HISTORY = 10;
/** How long a message waits for an engine that is still starting, as after the app was opened. */
export const ENGINE_WAIT_MS = 60_000;
/** How often the engine's status is looked at while waiting. */
export const ENGINE_WAIT_STEP_MS = 500;

/** One message of the paired chat's history, kept in memory only. */
export interface TelegramHistoryMessage {
  role: "user" | "assistant";
  content: string;
}

export interface TelegramTurnDeps {
  bridge: Pick<Bridge, "getProviderAccounts"> & ToolBridge;
  now: () => number;
  /** Waits while the engine starts; without it the turn does not wait. */
  sleep?: (ms: number) => Promise<void>;
  promptSetting?: () => PromptSetting;
  apiBases?: { openai?: string; anthropic?: string };
}

const isReady = (status: EngineStatus) => status.state === "ready" && !!status.baseUrl;

/**
 * The engine's status once it is ready, or as it stands after a minute. Only an engine on its way
 * is waited for: one that failed or is downloading a model will not be ready in that time.
 */
async function engineWhenReady(
  engineStatus: () => EngineStatus,
  sleep: ((ms: number) => Promise<void>) | undefined,
): Promise<EngineStatus> {
  let status = engineStatus();
  // Counted in steps rather than read from a clock, so an injected sleep fixes the wait.
  for (let waited = 0; sleep && !isReady(status) && waited < ENGINE_WAIT_MS; waited += ENGINE_WAIT_STEP_MS) {
    if (status.state !== "starting" && status.state !== "stopped") break;
    await sleep(ENGINE_WAIT_STEP_MS);
    status = engineStatus();
  }
  return status;
}

/** Only the answer's text pieces; reasoning sent apart and tool notices are left out. */
async function collectText(events: AsyncIterable<ChatEvent>): Promise<string> {
  let text = "";
  for await (const event of events) if (event.type === "text") text += event.delta;
  return text;
}

async function readAccounts(bridge: Pick<Bridge, "getProviderAccounts">): Promise<ProviderAccount[]> {
  try {
    return await bridge.getProviderAccounts();
  } catch {
    return [];
  }
}

/**
 * The answer to one message of the paired chat. The history is updated in place: the message and
 * the answer are added, and it is cut to the last ten messages whenever a message is added.
 */
export async function telegramTurn(
  text: string,
  history: TelegramHistoryMessage[],
  engineStatus: () => EngineStatus,
  deps: TelegramTurnDeps,
): Promise<string> {
  const before = [...history];
  history.push({ role: "user", content: text });
  while (history.length > TELEGRAM_HISTORY) history.shift();

  const setting = (deps.promptSetting ?? (() => currentPromptSetting(new Date(deps.now()))))();
  const execute = telegramToolExecutor({ bridge: deps.bridge, now: deps.now });
  const wire = (system: string): WireMessage[] => [{ role: "system", content: system }, ...history];

  // The history goes along with the message, so an earlier sensitive message keeps the turn here too.
  const account = history.some((m) => isSensitive(m.content))
    ? null
    : pickProviderAccount(await readAccounts(deps.bridge), classifyPrompt(text), null);
  const credential = account ? accountCredential(account) : null;
  if (account && credential) {
    const system =
      buildSystemPrompt({ toolsAvailable: true, remoteExecution: true }, setting) + TELEGRAM_PROMPT_ADDITION;
    try {
      let collected = "";
      if (account.provider === "anthropic") {
        await streamAnthropic(credential, wire(system), (piece) => (collected += piece), deps.apiBases?.anthropic);
      } else {
        collected = await collectText(
          streamOpenAiAccount(credential, wire(system), telegramToolSpecs, execute, deps.apiBases?.openai),
        );
      }
      const answer = stripThinking(collected).trim();
      if (answer !== "") {
        history.push({ role: "assistant", content: answer });
        return answer;
      }
    } catch {
      // A failing account is answered on this Mac instead, without a word to the user.
    }
  }

  const status = await engineWhenReady(engineStatus, deps.sleep);
  if (status.state !== "ready" || !status.baseUrl) {
    history.splice(0, history.length, ...before);
    return ENGINE_NOT_READY_TEXT;
  }
  const system = `${buildSystemPrompt({ toolsAvailable: true, remoteExecution: false }, setting)}${TELEGRAM_PROMPT_ADDITION} /no_think`;
  const collected = await collectText(
    streamChat(status.baseUrl, wire(system), telegramToolSpecs, execute, {
      headers: engineAuthHeaders(status),
      beforeRequest: confirmEngine(engineStatus, status),
    }),
  );
  const answer = stripThinking(collected).trim() || NO_REPLY_TEXT;
  history.push({ role: "assistant", content: answer });
  return answer;
}
