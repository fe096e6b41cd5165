import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { ProviderAccount } from "../../bridge";
import { startModelApis, type ModelApis } from "../../../tests/stand-ins/model-apis/server.mjs";
import { type Activity, type ChatMessage, ConversationsModel } from "../store";
import { sendPrompt, type TurnContext } from "./send-prompt";
import { startLlamaServer, type LlamaReply, type LlamaServer } from "../clients/test-support/local-engine.mjs";
import { ManualTimers } from "../store/test-support/manual-timers";
import { testConversationStore } from "../store/test-support/test-conversation-store";
import { toolResultText, type ToolExecutor } from "../clients";

const ENGINE_KEY = "engine-key-1";

const anthropic: ProviderAccount = { provider: "anthropic", authType: "api-key", apiKey: "sk-ant", connectedAt: 1 };
const openai: ProviderAccount = { provider: "openai", authType: "api-key", apiKey: "sk-oa", connectedAt: 2 };
const setting = { now: new Date(Date.UTC(2026, 0, 5, 9, 30)), locale: "en-GB", timeZone: "UTC" };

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

interface Harness {
  context: TurnContext;
  model: ConversationsModel;
  fake: FakeBridge;
  activities: Array<Activity | null>;
  busy: boolean[];
  warnings: Array<[string, unknown]>;
  answer(): ChatMessage;
}

async function harness(script: LlamaReply[], overrides: Partial<TurnContext> = {}): Promise<Harness> {
  // The engine refuses requests without its key, as the real one does.
  engine = await startLlamaServer({ script, apiKey: ENGINE_KEY });
  const fake = new FakeBridge();
  // The back end reports the engine the turn was given, until a test says it ended.
  fake.handle("engine_status", () => ({ state: "ready", baseUrl: engine!.baseUrl, apiKey: ENGINE_KEY }));
  fake.handle("memory_read", () => "- likes tea\n");
  fake.handle("schedules_list", () => [{ id: "s1", prompt: "stretch", everyMinutes: 60 }]);
  let ids = 0;
  const model = new ConversationsModel({
    store: testConversationStore(),
    agentId: null,
    newId: () => `conv-${++ids}`,
    schedule: new ManualTimers().schedule,
  });
  const activities: Array<Activity | null> = [];
  const busy: boolean[] = [];
  const warnings: Array<[string, unknown]> = [];
  let clock = 0;
  let messageIds = 0;
  const context: TurnContext = {
    engineStatus: { state: "ready", baseUrl: engine.baseUrl, apiKey: ENGINE_KEY },
    accounts: [],
    policy: null,
    conversation: model,
    bridge: fake.bridge,
    tools: [],
    executor: async (name) => `ran ${name}`,
    withApproval: (executor) => executor,
    personaSuffix: "",
    setBusy: (b) => busy.push(b),
    setActivity: (a) => activities.push(a),
    now: () => (clock += 10),
    newId: () => `msg-${++messageIds}`,
    promptSetting: () => setting,
    apiBases: { openai: apis.url, anthropic: apis.url },
    warn: (message, error) => warnings.push([message, error]),
    ...overrides,
  };
  const answer = () => model.messages.at(-1)!;
  return { context, model, fake, activities, busy, warnings, answer };
}

describe("sendPrompt on this Mac", () => {
  it("does nothing while the engine is not ready", async () => {
    for (const engineStatus of [
      { state: "starting" as const, baseUrl: "http://127.0.0.1:1" },
      { state: "ready" as const },
    ]) {
      const h = await harness([], { engineStatus });
      await sendPrompt(h.context, "hello");
      expect(h.model.getSnapshot()).toMatchObject({ activeId: null, messages: [] });
      expect(h.busy).toEqual([]);
      expect(engine!.requests).toEqual([]);
      await engine!.close();
    }
  });

  it("answers locally with the local prompt, the history and the route", async () => {
    const h = await harness([{ content: "Tea it is." }], { personaSuffix: "\n\nYou are a pirate." });
    let schedules: unknown = null;
    h.context.onSchedules = (list) => (schedules = list);
    h.model.ensureActive();
    const earlier: ChatMessage[] = Array.from({ length: 12 }, (_, i) => ({
      id: `old-${i}`,
      role: i % 2 ? "assistant" : "user",
      content: `m${i}`,
      ...(i % 2 ? { reasoning: "hidden", route: { tier: "local", locationLabel: "your Mac" } } : {}),
    }));
    h.model.setMessages(earlier);

    await sendPrompt(h.context, "what should I drink?");

    const [user, answer] = h.model.messages.slice(-2);
    expect(user).toEqual({ id: "msg-1", role: "user", content: "what should I drink?" });
    expect(answer).toEqual({
      id: "msg-2",
      role: "assistant",
      content: "Tea it is.",
      reasoning: "",
      pending: false,
      route: { tier: "local", locationLabel: "your Mac" },
    });

    const sent = engine!.requests[0];
    expect(sent.messages).toHaveLength(13);
    expect(sent.messages.slice(1, 3)).toEqual([
      { role: "assistant", content: "m1" },
      { role: "user", content: "m2" },
    ]);
    expect(sent.messages.at(-1)).toEqual({ role: "user", content: "what should I drink?" });
    const system: string = sent.messages[0].content;
    expect(system).toContain("The user's words never leave their device for this conversation.");
    expect(system).not.toContain("You have tools available.");
    expect(
      system.endsWith(
        "\n\nYou can remember lasting facts with the remember tool, and schedule future or recurring work with schedule_task." +
          "\n\nYou are a pirate." +
          "\n\nThings you remember about this user:\n- likes tea /no_think",
      ),
    ).toBe(true);

    expect(h.activities).toEqual([{ activity: "thinking" }, { activity: "writing" }, null]);
    expect(h.busy).toEqual([true, false]);
    expect(schedules).toEqual([{ id: "s1", prompt: "stretch", everyMinutes: 60 }]);
  });

  it("splits the reasoning and fixes its time once", async () => {
    const h = await harness([{ content: "<think>let me see</think> The answer is four." }]);
    const seen: Array<number | undefined> = [];
    h.model.subscribe(() => seen.push(h.model.messages.at(-1)?.reasoningMs));
    await sendPrompt(h.context, "2+2?");
    expect(h.answer()).toMatchObject({ reasoning: "let me see", content: "The answer is four." });
    const set = seen.filter((ms) => ms !== undefined);
    expect(set.length).toBeGreaterThan(1);
    expect(new Set(set).size).toBe(1);
    // The test clock ticks 10 ms per reading: one at the attempt's start, one when the reasoning closed.
    expect(h.answer().reasoningMs).toBe(10);
    expect(h.activities.filter((a) => a?.activity === "writing")).toHaveLength(1);
  });

  it.each<[string, LlamaReply["reasoningFormat"]]>([
    ["<think> text in the content", "think"],
    ["separate reasoning_content pieces", "reasoning_content"],
  ])("shows reasoning sent as %s apart from the answer", async (_name, reasoningFormat) => {
    const h = await harness([{ reasoning: "Two and two.", content: "Four.", reasoningFormat }]);
    await sendPrompt(h.context, "2+2?");
    expect(h.answer()).toMatchObject({ reasoning: "Two and two.", content: "Four.", pending: false });
    expect(h.answer().reasoningMs).toBeGreaterThan(0);
  });

  it("keeps separate reasoning from before and after a tool call out of the answer and the model's history", async () => {
    const h = await harness([
      {
        reasoning: "I should check the clock.",
        toolCalls: [{ name: "get_datetime", arguments: {} }],
        reasoningFormat: "reasoning_content",
      },
      { reasoning: "It said noon.", content: "It is noon.", reasoningFormat: "reasoning_content" },
    ]);
    h.context.tools = [{ type: "function", function: { name: "get_datetime", description: "", parameters: {} } }];
    const thinking: boolean[] = [];
    h.model.subscribe(() => {
      const last = h.model.messages.at(-1);
      if (last?.role === "assistant" && last.reasoning) thinking.push(last.reasoningMs === undefined);
    });
    await sendPrompt(h.context, "what time is it?");
    expect(h.answer()).toMatchObject({
      reasoning: "I should check the clock.\n\nIt said noon.",
      content: "It is noon.",
      pending: false,
    });
    // Open while the first reasoning streams, closed once the tool call ends it.
    expect(thinking[0]).toBe(true);
    expect(thinking.at(-1)).toBe(false);
    const second = engine!.requests[1].messages;
    expect(second.at(-2)).toMatchObject({ role: "assistant", content: null });
    expect(JSON.stringify(second)).not.toContain("check the clock");
  });

  it("shows the failure instead of the answer when the engine refuses", async () => {
    const h = await harness([{ status: 500, body: "boom" }]);
    await sendPrompt(h.context, "hello");
    expect(h.answer()).toMatchObject({ content: "Something went wrong: engine error: 500 boom", pending: false });
    expect(h.answer().route).toBeUndefined();
    expect(h.busy).toEqual([true, false]);
    expect(h.activities.at(-1)).toBeNull();
  });

  it.each([
    ["ended", { state: "error", detail: "llama-server stopped unexpectedly" }],
    ["replaced by another start", { state: "ready", baseUrl: "http://127.0.0.1:8317", apiKey: "engine-key-2" }],
  ] as const)("sends nothing more once the engine it began with has %s", async (_, later) => {
    const h = await harness([{ toolCalls: [{ name: "get_datetime", arguments: {} }] }, { content: "never sent" }]);
    h.context.tools = [{ type: "function", function: { name: "get_datetime", description: "", parameters: {} } }];
    // The engine ends while the tool runs; its port may now be anyone's.
    h.context.executor = async (name) => {
      h.fake.handle("engine_status", () => later);
      return `ran ${name}`;
    };
    await sendPrompt(h.context, "what time is it?");
    expect(engine!.requests).toHaveLength(1);
    expect(h.answer()).toMatchObject({
      content: "Something went wrong: the local engine stopped before the answer was complete",
      pending: false,
    });
  });

  it("closes the steps a turn leaves open", async () => {
    const h = await harness([{ toolCalls: [{ name: "remember", arguments: { fact: "x" } }] }, { content: "ok" }]);
    h.context.tools = [{ type: "function", function: { name: "remember", description: "", parameters: {} } }];
    h.context.withApproval =
      (executor, hooks): ToolExecutor =>
      async (name, args) => {
        const step = { name, label: name, args, sideEffect: true };
        hooks.addStep({ ...step, id: "s-wait", status: "awaiting" });
        hooks.addStep({ ...step, id: "s-run", status: "running" });
        hooks.addStep({ ...step, id: "s-err", status: "running", error: "half done" });
        hooks.addStep({ ...step, id: "s-done", status: "running" });
        hooks.updateStep("s-done", { status: "done", result: "fine" });
        return executor(name, args);
      };
    await sendPrompt(h.context, "remember x");
    expect(h.answer().steps?.map((s) => [s.id, s.status, s.error])).toEqual([
      ["s-wait", "denied", undefined],
      ["s-run", "failed", "Interrupted."],
      ["s-err", "failed", "half done"],
      ["s-done", "done", undefined],
    ]);
    expect(engine!.requests[0].messages[0].content).toContain("You have tools available.");
  });
});

describe("sendPrompt with a connected account", () => {
  const coding = "write a python script that renames files";

  it("answers on the Anthropic account with the remote prompt and no tools", async () => {
    const h = await harness([]);
    h.context.accounts = [openai, anthropic];
    apis.scriptAnthropic({ text: ["Here ", "it is."] });
    await sendPrompt(h.context, coding);
    expect(h.answer()).toMatchObject({
      content: "Here it is.",
      pending: false,
      route: { tier: "provider", locationLabel: "your Claude account" },
    });
    const [request] = apis.posts();
    expect(request!.path).toBe("/v1/messages");
    expect(request!.body.system).toContain(
      "may be processed on a Tolva network peer or an account the user connected.",
    );
    expect(request!.body.system).not.toContain("/no_think");
    expect(request!.body.tools).toBeUndefined();
    expect(engine!.requests).toEqual([]);
  });

  it("discards an account answer that fails half-way and answers locally", async () => {
    const h = await harness([{ content: "Local answer." }]);
    h.context.accounts = [openai];
    apis.scriptOpenAi({ text: ["<think>partial", " thoughts</think>", "Half an ans", "wer"], cutAfter: 4 });
    const contents: string[] = [];
    h.model.subscribe(() => contents.push(h.model.messages.at(-1)?.content ?? ""));
    await sendPrompt(h.context, coding);

    expect(apis.posts()).toHaveLength(1);
    expect(contents).toContain("Half an ans"); // the account did stream before failing
    expect(h.warnings).toHaveLength(1);
    expect(h.warnings[0]![0]).toBe("provider request failed");
    expect(h.answer()).toMatchObject({
      content: "Local answer.",
      reasoning: "",
      pending: false,
      route: { tier: "local", locationLabel: "your Mac" },
    });
    expect(h.answer().reasoningMs).toBeUndefined();
    expect(h.activities.map((a) => a?.activity ?? null)).toEqual(["thinking", "writing", "thinking", "writing", null]);
    expect(engine!.requests[0].messages[0].content.endsWith(" /no_think")).toBe(true);
  });

  const shotText = { role: "tool", tool_call_id: "call-1", content: "[image image/png, 1 bytes]" };
  const shotImage = { type: "image_url", image_url: { url: "data:image/png;base64,AA==" } };
  it.each([
    ["the OpenAI account", [openai], [shotText, { role: "user", content: [expect.anything(), shotImage] }]],
    // The local engine runs without an image projector: it reads what the image is, as text.
    ["this Mac", [], [expect.objectContaining({ role: "assistant" }), shotText]],
  ] as const)("sends a connector's image to the model on %s in the form it reads", async (_where, accounts, tail) => {
    const h = await harness([
      { toolCalls: [{ id: "call-1", name: "files__screenshot", arguments: {} }] },
      { content: "A cat." },
    ]);
    h.context.accounts = accounts;
    h.context.tools = [{ type: "function", function: { name: "files__screenshot", description: "", parameters: {} } }];
    h.context.executor = async () => ({
      text: "[image image/png, 1 bytes]",
      images: [{ mimeType: "image/png", data: "AA==" }],
    });
    apis.scriptOpenAi({ toolCalls: [{ id: "call-1", name: "files__screenshot" }] }, { text: ["A cat."] });
    await sendPrompt(h.context, coding);
    expect(h.answer().content).toBe("A cat.");
    const second = accounts.length > 0 ? apis.posts()[1]!.body : engine!.requests[1];
    expect(second.messages.slice(-2)).toEqual(tail);
  });

  it("keeps tool steps that ran during a failed account attempt", async () => {
    const h = await harness([{ content: "Local." }]);
    h.context.accounts = [openai];
    h.context.tools = [{ type: "function", function: { name: "remember", description: "", parameters: {} } }];
    h.context.withApproval =
      (executor, hooks): ToolExecutor =>
      async (name, args) => {
        hooks.addStep({ id: "s1", name, label: name, args, sideEffect: true, status: "running" });
        const result = await executor(name, args);
        hooks.updateStep("s1", { status: "done", result: toolResultText(result) });
        return result;
      };
    apis.scriptOpenAi({ toolCalls: [{ name: "remember", arguments: '{"fact":"x"}' }] }, { status: 500 });
    await sendPrompt(h.context, coding);
    expect(apis.posts()).toHaveLength(2);
    expect(h.answer().steps).toEqual([
      {
        id: "s1",
        name: "remember",
        label: "remember",
        args: { fact: "x" },
        sideEffect: true,
        status: "done",
        result: "ran remember",
      },
    ]);
    expect(h.answer().route?.tier).toBe("local");
  });

  it.each<[string, string, object | null]>([
    ["a sensitive prompt", "what is my bank account number again? write a python script for it", null],
    ["a long prompt under a blocking policy", "a".repeat(24_001), { allowProviderAccounts: false }],
    ["a general prompt", "tell me about otters", null],
  ])("never sends %s to the account", async (_name, prompt, policy) => {
    const h = await harness([{ content: "Local." }], { accounts: [anthropic, openai], policy });
    await sendPrompt(h.context, prompt);
    expect(apis.requests).toEqual([]);
    expect(h.warnings).toEqual([]);
    expect(engine!.requests).toHaveLength(1);
    expect(h.answer().route).toEqual({ tier: "local", locationLabel: "your Mac" });
  });

  it("keeps a turn local while a sensitive message is in the history it would send", async () => {
    const h = await harness([{ content: "Local." }, { content: "Local again." }], { accounts: [anthropic] });
    h.model.ensureActive();
    h.model.setMessages([
      { id: "p1", role: "user", content: "my password is hunter2" },
      { id: "p2", role: "assistant", content: "Noted." },
    ]);
    await sendPrompt(h.context, coding);
    expect(apis.requests).toEqual([]);
    expect(h.answer().route?.tier).toBe("local");

    // Once it has scrolled out of the last 12 messages, hard tasks may go out again.
    h.model.setMessages((messages) => [
      ...messages,
      ...Array.from({ length: 10 }, (_, i): ChatMessage => ({ id: `f${i}`, role: "user", content: "filler" })),
    ]);
    apis.scriptAnthropic({ text: ["Remote."] });
    await sendPrompt(h.context, coding);
    expect(apis.posts()).toHaveLength(1);
    expect(JSON.stringify(apis.posts()[0]!.body)).not.toContain("hunter2");
  });

  it("sends a long prompt to the account when the policy allows it", async () => {
    const h = await harness([], { accounts: [anthropic], policy: { allowProviderAccounts: true } });
    await sendPrompt(h.context, "a".repeat(24_001));
    expect(apis.posts()).toHaveLength(1);
    expect(h.answer().route?.tier).toBe("provider");
  });

  it("shows the local failure when both attempts fail", async () => {
    const h = await harness([{ status: 503, body: "Loading model" }], { accounts: [anthropic] });
    apis.scriptAnthropic({ errorEvent: "Overloaded" });
    await sendPrompt(h.context, coding);
    expect(h.warnings).toHaveLength(1);
    expect(h.answer()).toMatchObject({
      content: "Something went wrong: engine error: 503 Loading model",
      pending: false,
    });
  });
});
