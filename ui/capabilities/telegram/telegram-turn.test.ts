import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { EngineStatus, ProviderAccount } from "../../bridge";
import {
  startLlamaServer,
  type LlamaReply,
  type LlamaServer,
} from "../../conversation/clients/test-support/local-engine.mjs";
import { startModelApis, type ModelApis } from "../../../tests/stand-ins/model-apis/server.mjs";
import { ENGINE_GONE } from "../../conversation/clients";
import { storedBackEnd } from "../tools/test-support/stored-back-end";
import { ENGINE_NOT_READY_TEXT, NO_REPLY_TEXT, TELEGRAM_PROMPT_ADDITION } from "./telegram-texts";
import { telegramTurn, type TelegramHistoryMessage, type TelegramTurnDeps } from "./telegram-turn";

const ENGINE_KEY = "engine-key-1";

const anthropic: ProviderAccount = { provider: "anthropic", authType: "api-key", apiKey: "sk-ant", connectedAt: 1 };
const openai: ProviderAccount = { provider: "openai", authType: "api-key", apiKey: "sk-oa", connectedAt: 2 };
const setting = { now: new Date(Date.UTC(2026, 0, 5, 9, 30)), locale: "en-GB", timeZone: "UTC" };
// Long enough to count as a hard task, so an account is chosen when there is one.
const HARD = "Please write a detailed step by step proof that there are infinitely many primes, and explain each step.";

let apis: ModelApis;
let engine: LlamaServer | undefined;
beforeAll(async () => {
  apis = await startModelApis();
});
afterAll(() => apis.close());
beforeEach(() => apis.reset());
afterEach(async () => {
  await engine?.close();
  engine = undefined;
});

async function setUp(
  script: LlamaReply[] | { replies: LlamaReply[]; reasoningFormat?: "think" | "reasoning_content" },
  accounts: ProviderAccount[] = [],
) {
  // The engine refuses requests without its key, as the real one does.
  engine = await startLlamaServer({ script, apiKey: ENGINE_KEY });
  const { fake } = storedBackEnd("- likes tea\n");
  fake.handle("get_provider_accounts", () => accounts);
  const deps: TelegramTurnDeps = {
    bridge: fake.bridge,
    now: () => setting.now.getTime(),
    promptSetting: () => setting,
    apiBases: { openai: apis.url, anthropic: apis.url },
  };
  const ready: EngineStatus = { state: "ready", baseUrl: engine.baseUrl, apiKey: ENGINE_KEY };
  return { deps, fake, ready: () => ready };
}

describe("telegramTurn on this Mac", () => {
  it("answers with the Telegram prompt, the two Telegram tools and no memory", async () => {
    const { deps, ready } = await setUp([{ content: "Hi there." }]);
    const history: TelegramHistoryMessage[] = [];
    expect(await telegramTurn("hello", history, ready, deps)).toBe("Hi there.");
    const request = engine!.requests[0];
    const system: string = request.messages[0].content;
    expect(system.endsWith(`${TELEGRAM_PROMPT_ADDITION} /no_think`)).toBe(true);
    expect(system).toContain("The user's words never leave their device");
    expect(system).toContain("You have tools available.");
    expect(system).not.toContain("likes tea");
    expect(request.tools.map((t: any) => t.function.name)).toEqual(["calculate", "get_datetime"]);
    expect(history).toEqual([
      { role: "user", content: "hello" },
      { role: "assistant", content: "Hi there." },
    ]);
  });

  it.each([
    ["<think> text that never closes", { replies: [{ content: "<think>Let me think about this" }] }, NO_REPLY_TEXT],
    [
      "reasoning sent apart, and no answer",
      { reasoningFormat: "reasoning_content" as const, replies: [{ reasoning: "Hmm." }] },
      NO_REPLY_TEXT,
    ],
    ["closed <think> and an answer", { replies: [{ reasoning: "Two and two.", content: "Four." }] }, "Four."],
    [
      "reasoning sent apart and an answer",
      { reasoningFormat: "reasoning_content" as const, replies: [{ reasoning: "Two and two.", content: "Four." }] },
      "Four.",
    ],
  ])("keeps only the answer text for %s", async (_, script, answer) => {
    const { deps, ready } = await setUp(script);
    const history: TelegramHistoryMessage[] = [];
    expect(await telegramTurn("what is 2+2", history, ready, deps)).toBe(answer);
    expect(history.at(-1)).toEqual({ role: "assistant", content: answer });
  });

  it("sends at most 10 messages of history, the new one included", async () => {
    const { deps, ready } = await setUp([]);
    const history: TelegramHistoryMessage[] = [];
    for (let i = 1; i <= 6; i++) await telegramTurn(`message ${i}`, history, ready, deps);
    const last = engine!.requests.at(-1).messages.slice(1);
    expect(last).toHaveLength(10);
    expect(last[0]).toEqual({ role: "assistant", content: "You said: message 1" });
    expect(last.at(-1)).toEqual({ role: "user", content: "message 6" });
    // After the answer the list holds one more until the next message.
    expect(history).toHaveLength(11);
  });

  it("refuses every tool but the two, telling the model why", async () => {
    const { deps, fake, ready } = await setUp([
      { toolCalls: [{ name: "remember", arguments: { fact: "likes cats" } }] },
      { content: "I can't remember things from here." },
    ]);
    expect(await telegramTurn("remember that I like cats", [], ready, deps)).toBe("I can't remember things from here.");
    const toolMessage = engine!.requests[1].messages.at(-1);
    expect(toolMessage).toMatchObject({
      role: "tool",
      content: "Tool error: tool not available via Telegram: remember",
    });
    expect(fake.callsOf("memory_write")).toEqual([]);
  });

  it("runs the calculator without asking", async () => {
    const { deps, ready } = await setUp([
      { toolCalls: [{ name: "calculate", arguments: { expression: "6*7" } }] },
      { content: "42." },
    ]);
    expect(await telegramTurn("what is 6*7", [], ready, deps)).toBe("42.");
    expect(engine!.requests[1].messages.at(-1)).toMatchObject({ role: "tool", content: "6*7 = 42" });
  });

  it("sends nothing more once the engine it began with has ended", async () => {
    const { deps, ready } = await setUp([
      { toolCalls: [{ name: "calculate", arguments: { expression: "6*7" } }] },
      { content: "never sent" },
    ]);
    // Ready when the turn looks and before its first request; ended by the next.
    let looks = 0;
    const status = (): EngineStatus => (++looks <= 2 ? ready() : { state: "error", detail: "stopped" });
    await expect(telegramTurn("what is 6*7", [], status, deps)).rejects.toThrow(ENGINE_GONE);
    expect(engine!.requests).toHaveLength(1);
  });

  it.each([
    ["stopped", { state: "stopped" }],
    ["loading", { state: "loading" }],
    ["ready without an address", { state: "ready" }],
  ] as Array<[string, EngineStatus]>)(
    "says the engine isn't ready when it is %s, and keeps no message",
    async (_, status) => {
      const { deps } = await setUp([]);
      const earlier: TelegramHistoryMessage[] = Array.from({ length: 10 }, (_, i) => ({
        role: i % 2 === 0 ? "user" : "assistant",
        content: `m${i}`,
      }));
      const history = [...earlier];
      expect(await telegramTurn("hello", history, () => status, deps)).toBe(ENGINE_NOT_READY_TEXT);
      expect(history).toEqual(earlier);
    },
  );

  it("leaves an engine failure to the caller, with the message kept", async () => {
    const { deps, ready } = await setUp([{ status: 500, body: "boom" }]);
    const history: TelegramHistoryMessage[] = [];
    await expect(telegramTurn("hello", history, ready, deps)).rejects.toThrow("engine error: 500 boom");
    expect(history).toEqual([{ role: "user", content: "hello" }]);
  });
});

describe("telegramTurn with a connected account", () => {
  it("answers a hard prompt with Anthropic, with the remote prompt and no tools", async () => {
    const { deps, ready } = await setUp([], [openai, anthropic]);
    apis.scriptAnthropic({ text: ["Primes ", "never end."] });
    const history: TelegramHistoryMessage[] = [];
    expect(await telegramTurn(HARD, history, ready, deps)).toBe("Primes never end.");
    const body = apis.posts()[0]!.body;
    expect(body.system).toContain("may be processed on a Tolva network peer");
    expect(body.system.endsWith(TELEGRAM_PROMPT_ADDITION)).toBe(true);
    expect(engine!.requests).toEqual([]);
    expect(history.at(-1)).toEqual({ role: "assistant", content: "Primes never end." });
  });

  it("offers OpenAI the two Telegram tools", async () => {
    const { deps, ready } = await setUp([], [openai]);
    apis.scriptOpenAi({ text: ["Done."] });
    expect(await telegramTurn(HARD, [], ready, deps)).toBe("Done.");
    expect(apis.posts()[0]!.body.tools.map((t: any) => t.function.name)).toEqual(["calculate", "get_datetime"]);
  });

  it.each([
    ["an answer that is only reasoning", { text: ["<think>", "Let me see"] }],
    ["an answer of white space", { text: ["  "] }],
    ["an error status", { status: 500, error: "overloaded" }],
    ["a stream cut half-way", { text: ["Primes ", "are"], cutAfter: 2 }],
  ])("falls back to the local engine after %s", async (_, reply) => {
    const { deps, ready } = await setUp([{ content: "Locally: yes." }], [anthropic]);
    apis.scriptAnthropic(reply);
    const history: TelegramHistoryMessage[] = [];
    expect(await telegramTurn(HARD, history, ready, deps)).toBe("Locally: yes.");
    expect(apis.posts()).toHaveLength(1);
    expect(engine!.requests).toHaveLength(1);
    expect(history.map((m) => m.content)).toEqual([HARD, "Locally: yes."]);
  });

  it("keeps the turn here while a sensitive message is in the history it would send", async () => {
    const { deps, ready } = await setUp([], [anthropic]);
    const history: TelegramHistoryMessage[] = [
      { role: "user", content: "my password is hunter2" },
      { role: "assistant", content: "Noted." },
    ];
    await telegramTurn(HARD, history, ready, deps);
    expect(apis.posts()).toEqual([]);
    expect(engine!.requests).toHaveLength(1);
  });

  it("treats unreadable accounts as none", async () => {
    const { deps, fake, ready } = await setUp([{ content: "Local." }], [anthropic]);
    fake.fail("get_provider_accounts", "keyring locked");
    expect(await telegramTurn(HARD, [], ready, deps)).toBe("Local.");
    expect(apis.posts()).toEqual([]);
  });
});
