import { afterEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { ContributionSettings, EngineStatus, HostState, Usage } from "../../bridge";
import {
  startLlamaServer,
  type LlamaReply,
  type LlamaServer,
} from "../../conversation/clients/test-support/local-engine.mjs";
import { serveJob, utf8Length } from "./node-job";
import { jobContext } from "./node-job-context";
import type { NodeAnswer, NodeJob } from "./node-types";

const ENGINE_KEY = "engine-key-1";

const MODEL = "qwen3-8b";
const settings: ContributionSettings = {
  shareCompute: true,
  onlyWhilePluggedIn: true,
  onlyWhileIdle: true,
  maxGpuPercent: 40,
  maxStorageBytes: 1000,
  maxMonthlyBandwidthBytes: 5000,
  paused: false,
};
const host: HostState = { onAcPower: true, idleSeconds: 600, freeDiskBytes: 1 };
const usage: Usage = { monthStart: "2026-12", bytesServed: 0, modelBytes: 0 };

let engine: LlamaServer | undefined;
afterEach(async () => {
  await engine?.close();
  engine = undefined;
});

function job(messages: NodeJob["messages"] = [{ role: "user", content: "héllo 日本" }], modelId = MODEL): NodeJob {
  return { jobId: "job-1", modelId, messages, maxTokens: 64 };
}

/** The job as the control plane sends it: its size is what the node receives. */
const frame = (j: NodeJob) =>
  JSON.stringify({
    type: "job",
    jobId: j.jobId,
    modelId: j.modelId,
    payload: { messages: j.messages, maxTokens: j.maxTokens },
  });

/** Answers the engine's properties, as llama-server's /props does, before `inner` sees a request. */
function withProps(inner: typeof fetch, slots = 4): typeof fetch {
  return async (input, init) =>
    String(input).endsWith("/props") ? Response.json({ total_slots: slots, build_info: "b1" }) : inner(input, init);
}

/** Serves one job against a fake back end; answers what was sent and what the back end heard. */
async function serve(
  options: {
    job?: NodeJob;
    settings?: Partial<ContributionSettings>;
    host?: Partial<HostState>;
    usage?: Partial<Usage>;
    fail?: "get_settings" | "host_state" | "usage_get";
    status?: EngineStatus;
    fetch?: typeof fetch;
    script?: LlamaReply[] | { replies: LlamaReply[]; reasoningFormat?: "think" | "reasoning_content" };
  } = {},
) {
  // The engine refuses requests without its key, as the real one does.
  if (!options.status) engine = await startLlamaServer({ script: options.script ?? [], apiKey: ENGINE_KEY });
  const status = options.status ?? { state: "ready", modelId: MODEL, baseUrl: engine!.baseUrl, apiKey: ENGINE_KEY };
  const fake = new FakeBridge()
    .handle("get_settings", () => ({ ...settings, ...options.settings }))
    .handle("host_state", () => ({ ...host, ...options.host }))
    .handle("usage_get", () => ({ ...usage, ...options.usage }));
  if (options.fail) fake.fail(options.fail, "back end unavailable");
  const sent: NodeAnswer[] = [];
  const texts: string[] = [];
  const served = options.job ?? job();
  const context = jobContext({
    bridge: fake.bridge,
    fetch: options.fetch ? withProps(options.fetch) : fetch,
    engineStatus: () => status,
    now: () => 0,
  });
  await serveJob(served, utf8Length(frame(served)), context, (text) => {
    texts.push(text);
    sent.push(JSON.parse(text) as NodeAnswer);
    return true;
  });
  // What went over the wire for this job: its own message and every answer.
  const wire = utf8Length(frame(served)) + texts.reduce((sum, t) => sum + utf8Length(t), 0);
  return { sent, texts, wire, fake, counted: fake.callsOf("usage_add_bytes").map((c) => c.bytes) };
}

const served = { type: "done" };

describe("the contribution check", () => {
  // Every row would also fail the checks below it, so each shows the order as well.
  it.each([
    ["settings unreadable", { fail: "get_settings" as const }, "node cannot verify its contribution limits"],
    ["host state unreadable", { fail: "host_state" as const }, "node cannot verify its contribution limits"],
    [
      "usage unreadable",
      { fail: "usage_get" as const, host: { onAcPower: false } },
      "node cannot verify its contribution limits",
    ],
    ["sharing off", { settings: { shareCompute: false }, host: { onAcPower: false } }, "node is not accepting work"],
    ["paused", { settings: { paused: true }, host: { onAcPower: false } }, "node is not accepting work"],
    ["on battery", { host: { onAcPower: false, idleSeconds: 0 } }, "node is on battery"],
    ["in use 30 s ago", { host: { idleSeconds: 30 }, usage: { bytesServed: 5000 } }, "node is in use"],
    ["in use 59 s ago", { host: { idleSeconds: 59 } }, "node is in use"],
    [
      "bandwidth exactly at the limit",
      { usage: { bytesServed: 5000, modelBytes: 1001 } },
      "monthly bandwidth limit reached",
    ],
    ["storage over the limit", { usage: { bytesServed: 4800, modelBytes: 1001 } }, "storage limit exceeded"],
  ])("refuses when %s", async (_name, options, reason) => {
    const { sent, counted } = await serve(options);
    expect(sent).toEqual([{ type: "error", jobId: "job-1", message: reason }]);
    expect(engine!.requests).toHaveLength(0);
    expect(counted).toEqual([]);
  });

  it.each([
    ["idle exactly 60 s", { host: { idleSeconds: 60 } }],
    ["storage exactly at the limit", { usage: { modelBytes: 1000 } }],
    ["on battery when only plugged in is off", { settings: { onlyWhilePluggedIn: false }, host: { onAcPower: false } }],
    ["in use when only idle is off", { settings: { onlyWhileIdle: false }, host: { idleSeconds: 0 } }],
  ])("serves when %s", async (_name, options) => {
    const { sent } = await serve(options);
    expect(sent.at(-1)).toMatchObject(served);
  });
});

describe("the engine checks", () => {
  it.each([
    ["stopped", { state: "stopped" } as EngineStatus],
    ["starting", { state: "starting", modelId: MODEL, baseUrl: "http://127.0.0.1:9" } as EngineStatus],
    ["ready without an address", { state: "ready", modelId: MODEL } as EngineStatus],
  ])("refuses with 'engine not ready' when %s", async (_name, status) => {
    let asked = 0;
    const { sent, counted } = await serve({ status, fetch: async () => (asked++, new Response("")) });
    expect(sent).toEqual([{ type: "error", jobId: "job-1", message: "engine not ready" }]);
    expect(asked).toBe(0);
    expect(counted).toEqual([]);
  });

  it("refuses a job for another model without asking the engine", async () => {
    const { sent, counted } = await serve({ job: job(undefined, "llama-70b") });
    expect(sent).toEqual([{ type: "error", jobId: "job-1", message: "model llama-70b not loaded" }]);
    expect(engine!.requests).toHaveLength(0);
    expect(counted).toEqual([]);
  });
});

describe("a served job", () => {
  it("sends the job's messages alone to the engine and streams the answer back", async () => {
    const messages: NodeJob["messages"] = [
      { role: "system", content: "Answer briefly." },
      { role: "user", content: "Say hi" },
    ];
    const { sent, fake, counted, wire } = await serve({
      job: job(messages),
      script: [{ content: "Hi there, friend." }],
    });
    expect(engine!.requests).toEqual([{ messages, stream: true, max_tokens: 64 }]);
    const pieces = sent.filter((a) => a.type === "chunk").map((a) => (a as { delta: string }).delta);
    expect(pieces.join("")).toBe("Hi there, friend.");
    expect(pieces.length).toBeGreaterThan(1);
    expect(sent.at(-1)).toEqual({
      type: "done",
      jobId: "job-1",
      usage: { inputTokens: 6, outputTokens: pieces.length },
    });
    expect(counted).toEqual([wire]);
    // Nothing of the owner's own data is read for a stranger's job.
    expect(new Set(fake.calls.map((c) => c.command))).toEqual(
      new Set(["get_settings", "host_state", "usage_get", "usage_add_bytes"]),
    );
  });

  it("relays the answer but not the engine's separate reasoning", async () => {
    const { sent } = await serve({
      script: { reasoningFormat: "reasoning_content", replies: [{ reasoning: "secret plan", content: "Done." }] },
    });
    expect(sent.filter((a) => a.type === "chunk")).toEqual([{ type: "chunk", jobId: "job-1", delta: "Done." }]);
    expect(sent.at(-1)).toMatchObject({ type: "done", usage: { outputTokens: 1 } });
  });

  it("answers 'engine 503' for a refused request and still counts the job's messages", async () => {
    const { sent, counted, wire } = await serve({ script: [{ status: 503, body: "busy" }] });
    expect(sent).toEqual([{ type: "error", jobId: "job-1", message: "engine 503" }]);
    expect(counted).toEqual([wire]);
  });

  it("keeps the chunks of a stream cut in the middle, then answers the failure", async () => {
    const sse = (text: string) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`;
    // The last read ends mid-line: that piece is never sent.
    const reads = [sse("One ") + sse("two "), sse("three").slice(0, 40)];
    const cut: typeof fetch = async () =>
      new Response(
        new ReadableStream<Uint8Array>({
          pull(controller) {
            const next = reads.shift();
            if (next === undefined) controller.error(new Error("connection reset"));
            else controller.enqueue(new TextEncoder().encode(next));
          },
        }),
      );
    const { sent, counted, wire } = await serve({
      status: { state: "ready", modelId: MODEL, baseUrl: "http://engine" },
      fetch: cut,
    });
    expect(sent).toEqual([
      { type: "chunk", jobId: "job-1", delta: "One " },
      { type: "chunk", jobId: "job-1", delta: "two " },
      { type: "error", jobId: "job-1", message: "connection reset" },
    ]);
    expect(counted).toEqual([wire]);
  });

  it("answers an unreachable engine with the failure and counts the job's messages", async () => {
    const down: typeof fetch = async () => {
      throw new TypeError("fetch failed");
    };
    const { sent, counted, wire } = await serve({
      status: { state: "ready", modelId: MODEL, baseUrl: "http://engine" },
      fetch: down,
    });
    expect(sent).toEqual([{ type: "error", jobId: "job-1", message: "fetch failed" }]);
    expect(counted).toEqual([wire]);
  });
});

describe("utf8Length", () => {
  it.each([
    ["", 0],
    ["abc", 3],
    ["é", 2],
    ["日本", 6],
    ["😀", 4],
    ["\ud800", 3],
  ])("counts %j as %i bytes", (text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
    if (!text.includes("\ud800")) expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
  });
});

describe("the month's byte budget in mid-stream", () => {
  const words = Array.from({ length: 40 }, (_, i) => `word${i}`).join(" ");
  const frameBytes = utf8Length(frame(job()));
  const limit = 100_000;

  // `left` is what the month still holds when the job arrives, beyond its own message.
  it.each([
    ["holds only the job's own message", 0],
    ["runs out after a few pieces", 250],
    ["runs out after most pieces", 1500],
  ])("stops the job when the budget %s, passing it by one message at most", async (_name, left) => {
    const bytesServed = limit - frameBytes - left;
    const { sent, texts, counted, wire } = await serve({
      script: [{ content: words }],
      settings: { maxMonthlyBandwidthBytes: limit },
      usage: { bytesServed },
    });
    expect(sent.at(-1)).toEqual({ type: "error", jobId: "job-1", message: "monthly bandwidth limit reached" });
    const chunks = sent.filter((a) => a.type === "chunk");
    expect(chunks.length).toBeLessThan(40);
    if (left > 0) expect(chunks.length).toBeGreaterThan(0);
    // Everything but the closing refusal was counted, and the count crossed the limit only with its last message.
    expect(counted).toEqual([wire - utf8Length(texts.at(-1)!)]);
    const lastCounted = left === 0 ? frameBytes : utf8Length(texts.at(-2)!);
    expect(bytesServed + counted[0]!).toBeGreaterThanOrEqual(limit);
    expect(bytesServed + counted[0]! - lastCounted).toBeLessThan(limit);
  });

  it("refuses a job whose own message is larger than what the month still holds, without asking the engine", async () => {
    const { sent, counted } = await serve({
      settings: { maxMonthlyBandwidthBytes: limit },
      usage: { bytesServed: limit - frameBytes + 1 },
    });
    expect(sent).toEqual([{ type: "error", jobId: "job-1", message: "monthly bandwidth limit reached" }]);
    expect(engine!.requests).toHaveLength(0);
    expect(counted).toEqual([]);
  });

  it("serves the whole answer when the budget holds it", async () => {
    const { sent, counted, wire } = await serve({
      script: [{ content: words }],
      settings: { maxMonthlyBandwidthBytes: limit },
      usage: { bytesServed: limit - wireEstimate(words) },
    });
    expect(sent.at(-1)).toMatchObject({ type: "done" });
    expect(counted).toEqual([wire]);
  });

  // Generous: the job's message, 40 chunk messages of under 80 bytes, and "done".
  function wireEstimate(text: string) {
    return frameBytes + 40 * 80 + utf8Length(text) + 200;
  }
});
