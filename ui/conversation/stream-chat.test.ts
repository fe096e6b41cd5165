import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startModelApis, type ModelApis } from "../../tests/stand-ins/model-apis/server.mjs";
import { streamChat, TOO_MANY_TOOL_CALLS } from "./stream-chat";
import { streamOpenAiAccount } from "./stream-open-ai-account";
import type { ChatEvent, ToolExecutor, ToolSpec, WireMessage } from "./wire-types";

// The chat-completions stand-in without authentication plays the local engine.
let engine: ModelApis;
beforeAll(async () => {
  engine = await startModelApis({ requireAuth: false });
});
afterAll(() => engine.close());
beforeEach(() => engine.reset());

const history: WireMessage[] = [
  { role: "system", content: "be brief" },
  { role: "user", content: "hi" },
];
const clock: ToolSpec = {
  type: "function",
  function: { name: "get_datetime", description: "time", parameters: { type: "object", properties: {} } },
};

interface Run {
  events: ChatEvent[];
  calls: Array<[string, Record<string, unknown>]>;
  text: string;
}

async function run(tools: ToolSpec[], execute?: ToolExecutor): Promise<Run> {
  const calls: Run["calls"] = [];
  const recording: ToolExecutor = async (name, args) => {
    calls.push([name, args]);
    return execute ? execute(name, args) : `result of ${name}`;
  };
  const events: ChatEvent[] = [];
  for await (const event of streamChat(engine.url, history, tools, recording)) events.push(event);
  const text = events.map((e) => (e.type === "text" ? e.delta : "")).join("");
  return { events, calls, text };
}

describe("streamChat", () => {
  it("makes one request for a plain answer, without tools or a model", async () => {
    engine.scriptOpenAi({ text: ["Hel", "lo"] });
    const { events } = await run([]);
    expect(events).toEqual([
      { type: "text", delta: "Hel" },
      { type: "text", delta: "lo" },
    ]);
    expect(engine.posts()).toHaveLength(1);
    const sent = engine.posts()[0]!;
    expect(sent.path).toBe("/v1/chat/completions");
    expect(sent.headers["content-type"]).toBe("application/json");
    expect(Object.keys(sent.body)).toEqual(["messages", "stream", "max_tokens"]);
    expect(sent.body).toEqual({ messages: history, stream: true, max_tokens: 1024 });
  });

  it("offers tools when there are some", async () => {
    engine.scriptOpenAi({ text: ["ok"] });
    await run([clock]);
    expect(Object.keys(engine.posts()[0]!.body)).toEqual(["messages", "stream", "max_tokens", "tools"]);
    expect(engine.posts()[0]!.body.tools).toEqual([clock]);
  });

  it("joins split tool-call pieces, runs the call and sends its result back", async () => {
    engine.scriptOpenAi(
      {
        text: ["Let me check. "],
        toolCalls: [{ id: "call-1", name: ["get_", "datetime"], arguments: ['{"time', 'zone":"Asia/', 'Tokyo"}'] }],
      },
      { text: ["It is noon."] },
    );
    const { events, calls, text } = await run([clock]);
    expect(calls).toEqual([["get_datetime", { timezone: "Asia/Tokyo" }]]);
    expect(events).toContainEqual({ type: "tool", name: "get_datetime" });
    expect(text).toBe("Let me check. It is noon.");

    const second = engine.posts()[1]!.body.messages as WireMessage[];
    expect(second.slice(2)).toEqual([
      {
        role: "assistant",
        content: "Let me check. ",
        tool_calls: [
          {
            id: "call-1",
            type: "function",
            function: { name: "get_datetime", arguments: '{"timezone":"Asia/Tokyo"}' },
          },
        ],
      },
      { role: "tool", tool_call_id: "call-1", content: "result of get_datetime" },
    ]);
  });

  it("runs several calls in index order, one after another", async () => {
    engine.scriptOpenAi(
      {
        toolCalls: [
          { id: "b", index: 1, name: "second", arguments: "" },
          { id: "a", index: 0, name: "first", arguments: "{}" },
        ],
      },
      { text: ["done"] },
    );
    let running = 0;
    const { calls } = await run([clock], async (name) => {
      running++;
      expect(running).toBe(1);
      await Promise.resolve();
      running--;
      return name;
    });
    expect(calls).toEqual([
      ["first", {}],
      ["second", {}],
    ]);
    const sent = engine.posts()[1]!.body.messages as WireMessage[];
    expect(sent[2]!.content).toBeNull();
    expect(sent.slice(3).map((m) => m.tool_call_id)).toEqual(["a", "b"]);
  });

  it("answers invalid arguments with the parser's message and does not call the tool", async () => {
    engine.scriptOpenAi({ toolCalls: [{ id: "c", name: "get_datetime", arguments: "{oops" }] }, { text: ["sorry"] });
    const { calls } = await run([clock]);
    expect(calls).toEqual([]);
    let parserMessage = "";
    try {
      JSON.parse("{oops");
    } catch (error) {
      parserMessage = (error as Error).message;
    }
    const toolMessage = (engine.posts()[1]!.body.messages as WireMessage[]).at(-1)!;
    expect(toolMessage).toEqual({ role: "tool", tool_call_id: "c", content: `Tool error: ${parserMessage}` });
  });

  it("hands a failing tool's message back to the model and carries on", async () => {
    engine.scriptOpenAi({ toolCalls: [{ id: "c", name: "get_datetime", arguments: "{}" }] }, { text: ["fine"] });
    const { text } = await run([clock], () => Promise.reject(new Error("zone unknown")));
    expect(text).toBe("fine");
    expect((engine.posts()[1]!.body.messages as WireMessage[]).at(-1)!.content).toBe("Tool error: zone unknown");
  });

  it("stops after six tool rounds with the stop text and no seventh request", async () => {
    for (let i = 0; i < 6; i++) engine.scriptOpenAi({ toolCalls: [{ id: `c${i}`, name: "get_datetime", arguments: "{}" }] });
    const { calls, events } = await run([clock]);
    expect(engine.posts()).toHaveLength(6);
    expect(calls).toHaveLength(6);
    expect(events.at(-1)).toEqual({ type: "text", delta: TOO_MANY_TOOL_CALLS });
    expect(TOO_MANY_TOOL_CALLS).toBe("\n\n(Stopped: too many tool calls in a row.)");
  });

  it("ends when the model says tool_calls but sends no calls", async () => {
    engine.scriptOpenAi({ text: ["hm"], finishReason: "tool_calls" });
    const { calls, text } = await run([clock]);
    expect(engine.posts()).toHaveLength(1);
    expect(calls).toEqual([]);
    expect(text).toBe("hm");
  });

  it("does not run calls when the model finished for another reason", async () => {
    engine.scriptOpenAi({ toolCalls: [{ name: "get_datetime", arguments: "{}" }], finishReason: "length" });
    const { calls } = await run([clock]);
    expect(calls).toEqual([]);
    expect(engine.posts()).toHaveLength(1);
  });

  it("fails with the status and body of a refused request", async () => {
    engine.scriptOpenAi({ status: 503, error: "Loading model" });
    await expect(run([])).rejects.toThrow(
      'engine error: 503 {"error":{"message":"Loading model","type":"server_error"}}',
    );
  });

  it("fails when the stream is cut half-way, after yielding what arrived", async () => {
    engine.scriptOpenAi({ text: ["par", "tial", "never"], cutAfter: 3 });
    const events: ChatEvent[] = [];
    await expect(
      (async () => {
        for await (const e of streamChat(engine.url, history, [], async () => "")) events.push(e);
      })(),
    ).rejects.toThrow();
    expect(events).toEqual([
      { type: "text", delta: "par" },
      { type: "text", delta: "tial" },
    ]);
  });
});

describe("streamOpenAiAccount", () => {
  it("posts with the bearer credential, the model and its token limit", async () => {
    const openai = await startModelApis();
    try {
      openai.scriptOpenAi({ text: ["hi"] });
      const events: ChatEvent[] = [];
      const credential = { kind: "subscription-token" as const, value: "tok-1" };
      for await (const e of streamOpenAiAccount(credential, history, [clock], async () => "", openai.url)) events.push(e);
      expect(events).toEqual([{ type: "text", delta: "hi" }]);
      const sent = openai.posts()[0]!;
      expect(sent.headers.authorization).toBe("Bearer tok-1");
      expect(Object.keys(sent.body)).toEqual(["messages", "stream", "model", "max_completion_tokens", "tools"]);
      expect(sent.body.model).toBe("gpt-5.2-mini");
      expect(sent.body.max_completion_tokens).toBe(2048);
    } finally {
      await openai.close();
    }
  });
});
