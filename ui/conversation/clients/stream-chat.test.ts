import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startModelApis, type ModelApis } from "../../../tests/stand-ins/model-apis/server.mjs";
import { streamChat, TOO_MANY_TOOL_CALLS } from "./stream-chat";
import { streamOpenAiAccount } from "./stream-open-ai-account";
import { startLlamaServer, type LlamaReply, type LlamaServer } from "./test-support/local-engine.mjs";
import type { ChatEvent, ToolExecutor, ToolSpec, WireMessage } from "./wire-types";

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

async function run(baseUrl: string, tools: ToolSpec[], execute?: ToolExecutor): Promise<Run> {
  const calls: Run["calls"] = [];
  const recording: ToolExecutor = async (name, args) => {
    calls.push([name, args]);
    return execute ? execute(name, args) : `result of ${name}`;
  };
  const events: ChatEvent[] = [];
  for await (const event of streamChat(baseUrl, history, tools, recording)) events.push(event);
  const text = events.map((e) => (e.type === "text" ? e.delta : "")).join("");
  return { events, calls, text };
}

describe("streamChat against the local engine", () => {
  let engine: LlamaServer;
  const startEngine = async (script: LlamaReply[]) => {
    engine = await startLlamaServer({ script });
    return engine.baseUrl;
  };
  afterEach(() => engine?.close());

  it("makes one request for a plain answer, without tools or a model", async () => {
    const { text } = await run(await startEngine([{ content: "Hello there." }]), []);
    expect(text).toBe("Hello there.");
    expect(engine.requests).toHaveLength(1);
    expect(Object.keys(engine.requests[0])).toEqual(["messages", "stream", "max_tokens"]);
    expect(engine.requests[0]).toEqual({ messages: history, stream: true, max_tokens: 1024 });
  });

  it("offers tools when there are some", async () => {
    await run(await startEngine([{ content: "ok" }]), [clock]);
    expect(Object.keys(engine.requests[0])).toEqual(["messages", "stream", "max_tokens", "tools"]);
    expect(engine.requests[0].tools).toEqual([clock]);
  });

  it("joins argument pieces, runs the call and sends its result back", async () => {
    const url = await startEngine([
      {
        content: "Let me check.",
        toolCalls: [{ id: "call-1", name: "get_datetime", arguments: { timezone: "Asia/Tokyo" } }],
      },
      { content: " It is noon." },
    ]);
    const { events, calls, text } = await run(url, [clock]);
    expect(calls).toEqual([["get_datetime", { timezone: "Asia/Tokyo" }]]);
    expect(events).toContainEqual({ type: "tool", name: "get_datetime" });
    expect(text).toBe("Let me check. It is noon.");
    expect(engine.requests[1].messages.slice(2)).toEqual([
      {
        role: "assistant",
        content: "Let me check.",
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

  it("runs several calls in order, one after another, with null content when no text came", async () => {
    const url = await startEngine([
      {
        toolCalls: [
          { id: "a", name: "first", arguments: "" },
          { id: "b", name: "second", arguments: {} },
        ],
      },
      { content: "done" },
    ]);
    let running = 0;
    const { calls } = await run(url, [clock], async (name) => {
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
    const sent = engine.requests[1].messages as WireMessage[];
    expect(sent[2]!.content).toBeNull();
    expect(sent.slice(3)).toEqual([
      { role: "tool", tool_call_id: "a", content: "first" },
      { role: "tool", tool_call_id: "b", content: "second" },
    ]);
  });

  it("answers invalid arguments with the parser's message and does not call the tool", async () => {
    const url = await startEngine([
      { toolCalls: [{ id: "c", name: "get_datetime", arguments: "{oops" }] },
      { content: "sorry" },
    ]);
    const { calls } = await run(url, [clock]);
    expect(calls).toEqual([]);
    const parserMessage = (() => {
      try {
        JSON.parse("{oops");
      } catch (error) {
        return (error as Error).message;
      }
      return "";
    })();
    expect(parserMessage).not.toBe("");
    expect(engine.requests[1].messages.at(-1)).toEqual({
      role: "tool",
      tool_call_id: "c",
      content: `Tool error: ${parserMessage}`,
    });
  });

  it("hands a failing tool's message back to the model and carries on", async () => {
    const url = await startEngine([{ toolCalls: [{ name: "get_datetime", arguments: {} }] }, { content: "fine" }]);
    const { text } = await run(url, [clock], () => Promise.reject(new Error("zone unknown")));
    expect(text).toBe("fine");
    expect(engine.requests[1].messages.at(-1).content).toBe("Tool error: zone unknown");
  });

  it("stops after six tool rounds with the stop text and no seventh request", async () => {
    const round: LlamaReply = { toolCalls: [{ name: "get_datetime", arguments: {} }] };
    const url = await startEngine(Array.from({ length: 7 }, () => round));
    const { calls, events } = await run(url, [clock]);
    expect(engine.requests).toHaveLength(6);
    expect(calls).toHaveLength(6);
    expect(events.at(-1)).toEqual({ type: "text", delta: TOO_MANY_TOOL_CALLS });
    expect(TOO_MANY_TOOL_CALLS).toBe("\n\n(Stopped: too many tool calls in a row.)");
  });

  it.each<[string, LlamaReply]>([
    ["says tool_calls but sends no calls", { content: "hm", finishReason: "tool_calls" }],
    [
      "sends calls but finishes for another reason",
      { toolCalls: [{ name: "x", arguments: {} }], finishReason: "length" },
    ],
  ])("runs nothing when the model %s", async (_name, reply) => {
    const { calls } = await run(await startEngine([reply]), [clock]);
    expect(engine.requests).toHaveLength(1);
    expect(calls).toEqual([]);
  });

  it("yields reasoning_content pieces as reasoning, in the first round and after tool calls", async () => {
    const url = await startEngine([
      {
        reasoning: "need the time",
        toolCalls: [{ name: "get_datetime", arguments: {} }],
        reasoningFormat: "reasoning_content",
      },
      { reasoning: "got it", content: "Noon.", reasoningFormat: "reasoning_content" },
    ]);
    const { events, text } = await run(url, [clock]);
    const reasoning = events.filter((e) => e.type === "reasoning").map((e) => (e.type === "reasoning" ? e.delta : ""));
    expect(reasoning.join("")).toBe("need the timegot it");
    expect(reasoning.length).toBeGreaterThan(2);
    expect(events.map((e) => e.type)).toEqual([
      ...Array(3).fill("reasoning"),
      "tool",
      ...Array(2).fill("reasoning"),
      "text",
    ]);
    expect(text).toBe("Noon.");
    // The model gets its tool results back without its own reasoning.
    expect(engine.requests[1].messages.at(-2)).toMatchObject({ role: "assistant", content: null });
  });

  it("passes <think> text in the content through as text", async () => {
    const { events, text } = await run(
      await startEngine([{ reasoning: "hmm", content: "Hi.", reasoningFormat: "think" }]),
      [],
    );
    expect(events.every((e) => e.type === "text")).toBe(true);
    expect(text).toBe("<think>\nhmm\n</think>\n\nHi.");
  });

  it("fails with the status and body of a refused request", async () => {
    const url = await startEngine([{ status: 500, body: '{"error":"boom"}' }]);
    await expect(run(url, [])).rejects.toThrow('engine error: 500 {"error":"boom"}');
  });
});

describe("streamChat on a recorded llama-server stream", () => {
  it("runs the tool call the real server streamed", async () => {
    const recorded = readFileSync(
      new URL("../../../../shared/fixtures/llama-server-stream-tool-call.txt", import.meta.url),
    );
    const bodies: Buffer[] = [
      recorded,
      Buffer.from('data: {"choices":[{"index":0,"delta":{"content":"Done."},"finish_reason":"stop"}]}\n\n'),
    ];
    const server = createServer((req, res) => {
      req.resume();
      res.writeHead(200, { "content-type": "text/event-stream" }).end(bodies.shift());
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
      const { calls, text } = await run(url, [clock]);
      expect(calls).toEqual([["get_weather", { city: " SQLite MyApp" }]]);
      expect(text).toBe("Done.");
    } finally {
      server.close();
    }
  });
});

describe("streamChat over the chat-completions API", () => {
  let api: ModelApis;
  beforeAll(async () => {
    api = await startModelApis();
  });
  afterAll(() => api.close());
  beforeEach(() => api.reset());

  const credential = { kind: "subscription-token" as const, value: "tok-1" };

  it("joins a tool name that arrives in pieces", async () => {
    api.scriptOpenAi(
      { toolCalls: [{ id: "n", name: ["get_", "date", "time"], arguments: ["{", "}"] }] },
      { text: ["ok"] },
    );
    const names: string[] = [];
    for await (const e of streamOpenAiAccount(credential, history, [clock], async (name) => name, api.url)) {
      if (e.type === "tool") names.push(e.name);
    }
    expect(names).toEqual(["get_datetime"]);
  });

  it("posts an account request with the bearer credential, the model and its token limit", async () => {
    api.scriptOpenAi({ text: ["hi"] });
    const events: ChatEvent[] = [];
    for await (const e of streamOpenAiAccount(credential, history, [clock], async () => "", api.url)) events.push(e);
    expect(events).toEqual([{ type: "text", delta: "hi" }]);
    const sent = api.posts()[0]!;
    expect(sent.path).toBe("/v1/chat/completions");
    expect(sent.headers["content-type"]).toBe("application/json");
    expect(sent.headers.authorization).toBe("Bearer tok-1");
    expect(Object.keys(sent.body)).toEqual(["messages", "stream", "model", "max_completion_tokens", "tools"]);
    expect(sent.body.model).toBe("gpt-5.2-mini");
    expect(sent.body.max_completion_tokens).toBe(2048);
  });

  it("fails when the stream is cut half-way, after yielding what arrived", async () => {
    api.scriptOpenAi({ text: ["par", "tial", "never"], cutAfter: 3 });
    const events: ChatEvent[] = [];
    const drain = async () => {
      for await (const e of streamOpenAiAccount(credential, history, [], async () => "", api.url)) events.push(e);
    };
    await expect(drain()).rejects.toThrow();
    expect(events).toEqual([
      { type: "text", delta: "par" },
      { type: "text", delta: "tial" },
    ]);
  });
});
