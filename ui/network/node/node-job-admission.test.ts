import { describe, expect, it } from "vitest";
import { deferred, FakeBridge, type Deferred } from "../../bridge/test-support/fake-bridge";
import type { EngineStatus } from "../../bridge";
import { serveJob, utf8Length } from "./node-job";
import { jobContext } from "./node-job-context";
import { LIMITS_MAX_AGE_MS } from "./node-limits";
import type { NodeAnswer, NodeJob } from "./node-types";

const MODEL = "qwen3-8b";
const status: EngineStatus = { state: "ready", modelId: MODEL, baseUrl: "http://engine", apiKey: "k1" };
const sse = (text: string) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`;

/**
 * Many jobs on one run of the node: an engine with `slots` slots whose chat answers wait until the
 * test lets them go, a back end whose records the test sets, and a clock it moves.
 */
function node(options: { slots?: number | (() => Response) } = {}) {
  let time = 0;
  const chats: Array<{ body: unknown; answer: Deferred<Response> }> = [];
  const props: string[] = [];
  const limits = { maxMonthlyBandwidthBytes: 1_000_000, bytesServed: 0 };
  const fake = new FakeBridge()
    .handle("get_settings", () => ({
      shareCompute: true,
      onlyWhilePluggedIn: false,
      onlyWhileIdle: false,
      maxGpuPercent: 40,
      maxStorageBytes: 1 << 30,
      maxMonthlyBandwidthBytes: limits.maxMonthlyBandwidthBytes,
      paused: false,
    }))
    .handle("host_state", () => ({ onAcPower: true, idleSeconds: 0, freeDiskBytes: 1 }))
    .handle("usage_get", () => ({ monthStart: "2027-01", bytesServed: limits.bytesServed, modelBytes: 0 }))
    .handle("usage_add_bytes", ({ bytes }) => {
      limits.bytesServed += bytes;
      return null;
    });
  const context = jobContext({
    bridge: fake.bridge,
    engineStatus: () => status,
    now: () => time,
    fetch: async (url, init) => {
      if (String(url).endsWith("/props")) {
        props.push(new Headers(init?.headers).get("authorization") ?? "");
        const slots = options.slots ?? 4;
        return typeof slots === "number" ? Response.json({ total_slots: slots }) : slots();
      }
      const answer = deferred<Response>();
      chats.push({ body: JSON.parse(String(init?.body)), answer });
      return answer.promise;
    },
  });
  const answers = new Map<string, NodeAnswer[]>();
  const endings: Array<Promise<void>> = [];
  const start = (jobId: string, content = "hi") => {
    const job: NodeJob = { jobId, modelId: MODEL, messages: [{ role: "user", content }], maxTokens: 8 };
    answers.set(jobId, []);
    const ended = serveJob(job, utf8Length(JSON.stringify(job)), context, (text) => {
      const answer = JSON.parse(text) as NodeAnswer;
      answers.get(answer.jobId)!.push(answer);
      return true;
    });
    endings.push(ended);
    return ended;
  };
  return {
    fake,
    chats,
    props,
    limits,
    answers,
    start,
    advance: (ms: number) => (time += ms),
    /** Lets the engine's answer for chat `i` go. */
    answer: (i: number, text = "ok") => chats[i]!.answer.resolve(new Response(sse(text))),
    /** Resolves once every job started so far has ended. */
    settled: () => Promise.all(endings),
    /** Resolves once `n` chat requests have reached the engine. */
    untilChats: async (n: number) => {
      while (chats.length < n) await new Promise((r) => setImmediate(r));
    },
  };
}

const types = (answers: NodeAnswer[] | undefined) => answers?.map((a) => (a.type === "error" ? a.message : a.type));

describe("jobs at and over the engine's slots", () => {
  // One slot always stays free for the owner's own turns, and one of the page's six connections
  // to the engine too.
  it.each([
    [1, 3, 0],
    [2, 3, 1],
    [4, 3, 3],
    [4, 6, 3],
    [6, 8, 5],
    [8, 10, 5],
    [32, 10, 5],
  ])("with %i slots and %i jobs at once, runs %i and refuses the rest as busy", async (slots, jobs, runs) => {
    const n = node({ slots });
    const ids = Array.from({ length: jobs }, (_, i) => `j${i}`);
    const ended = ids.map((id) => n.start(id));
    await n.untilChats(runs);
    // Every refused job has its answer before any running one ends.
    await Promise.all(ended.slice(runs));
    expect(n.chats).toHaveLength(runs);
    for (const id of ids.slice(runs))
      expect(n.answers.get(id)).toEqual([{ type: "error", jobId: id, message: "node busy" }]);
    for (let i = 0; i < runs; i++) n.answer(i);
    await n.settled();
    for (const id of ids.slice(0, runs)) expect(types(n.answers.get(id))).toEqual(["chunk", "done"]);
    // The slot count is asked once, with the engine's key.
    expect(n.props).toEqual(["Bearer k1"]);
  });

  it("gives a freed place to the next job", async () => {
    const n = node({ slots: 2 });
    const first = n.start("first");
    await n.untilChats(1);
    await n.start("second");
    expect(types(n.answers.get("second"))).toEqual(["node busy"]);
    n.answer(0);
    await first;
    const third = n.start("third");
    await n.untilChats(2);
    n.answer(1);
    await third;
    expect(types(n.answers.get("third"))).toEqual(["chunk", "done"]);
  });

  it("frees the place of a job that failed", async () => {
    const n = node({ slots: 2 });
    const first = n.start("first");
    await n.untilChats(1);
    n.chats[0]!.answer.reject(new TypeError("fetch failed"));
    await first;
    expect(types(n.answers.get("first"))).toEqual(["fetch failed"]);
    const second = n.start("second");
    await n.untilChats(2);
    n.answer(1);
    await second;
    expect(types(n.answers.get("second"))).toEqual(["chunk", "done"]);
  });

  it.each([
    ["an error status", () => new Response("no", { status: 401 }), "engine 401"],
    ["no slot count", () => Response.json({ build_info: "b1" }), "engine slots unknown"],
    ["zero slots", () => Response.json({ total_slots: 0 }), "engine slots unknown"],
  ])(
    "refuses jobs when the engine's properties give %s, and asks again for the next job",
    async (_name, props, message) => {
      const n = node({ slots: props });
      await n.start("j1");
      await n.start("j2");
      expect(types(n.answers.get("j1"))).toEqual([message]);
      expect(n.props).toHaveLength(2);
      expect(n.chats).toHaveLength(0);
      expect(n.fake.callsOf("usage_add_bytes")).toEqual([]);
    },
  );
});

describe("reading the owner's limits", () => {
  it.each([
    ["within a second", [0, 400, 999], 1],
    ["a second apart", [0, 1000], 2],
    ["after a quiet spell", [0, 10, 5000, 5010], 2],
  ])("reads them once for jobs %s", async (_name, times, reads) => {
    const n = node();
    let at = 0;
    for (const time of times) {
      n.advance(time - at);
      at = time;
      n.start(`j${time}`);
      await new Promise((r) => setImmediate(r));
    }
    for (const command of ["get_settings", "host_state", "usage_get"] as const)
      expect(n.fake.callsOf(command)).toHaveLength(reads);
    n.chats.forEach((_, i) => n.answer(i));
    await n.settled();
  });

  it("never reads them twice at once", async () => {
    const n = node();
    const held = n.fake.hold("usage_get");
    n.start("j1");
    n.advance(LIMITS_MAX_AGE_MS * 3);
    n.start("j2");
    expect(n.fake.callsOf("usage_get")).toHaveLength(1);
    held.reject(new Error("unreadable"));
    await n.settled();
    n.fake.handle("usage_get", () => ({ monthStart: "2027-01", bytesServed: 0, modelBytes: 0 }));
    // The failed read was asked over a second ago: the next job asks again, and is served.
    const j3 = n.start("j3");
    await n.untilChats(1);
    n.answer(0);
    await j3;
    expect(n.fake.callsOf("usage_get")).toHaveLength(2);
    for (const id of ["j1", "j2"])
      expect(types(n.answers.get(id))).toEqual(["node cannot verify its contribution limits"]);
    expect(types(n.answers.get("j3"))).toEqual(["chunk", "done"]);
  });

  it("shares a failed read with the jobs of the same second", async () => {
    const n = node();
    n.fake.fail("usage_get", "unreadable");
    await n.start("j1");
    n.advance(LIMITS_MAX_AGE_MS - 1);
    await n.start("j2");
    expect(n.fake.callsOf("usage_get")).toHaveLength(1);
    expect(types(n.answers.get("j2"))).toEqual(["node cannot verify its contribution limits"]);
  });

  it("holds this second's bytes against the limit before the back end is asked again", async () => {
    const n = node();
    n.limits.maxMonthlyBandwidthBytes = 400;
    const first = n.start("first");
    await n.untilChats(1);
    n.answer(0);
    await first;
    const content = "x".repeat(200);
    // Alone, the second job fits the month; after the first one, it does not.
    expect(utf8Length(JSON.stringify({ jobId: "second", content })) + 100).toBeLessThan(400);
    await n.start("second", content);
    expect(types(n.answers.get("second"))).toEqual(["monthly bandwidth limit reached"]);
  });

  it("does not count bytes twice once the back end has recorded them", async () => {
    const n = node();
    const first = n.start("first");
    await n.untilChats(1);
    n.answer(0);
    await first;
    const recorded = n.limits.bytesServed;
    // Room for the second job's message and a little more, once.
    n.limits.maxMonthlyBandwidthBytes = recorded + 200;
    n.advance(LIMITS_MAX_AGE_MS);
    const second = n.start("second");
    await n.untilChats(2);
    n.answer(1);
    await second;
    expect(types(n.answers.get("second"))?.[0]).toBe("chunk");
  });

  it("keeps counting bytes the back end failed to record", async () => {
    const n = node();
    n.fake.fail("usage_add_bytes", "disk full");
    const first = n.start("first");
    await n.untilChats(1);
    n.answer(0, "answer");
    await first;
    n.limits.maxMonthlyBandwidthBytes = 150;
    n.advance(LIMITS_MAX_AGE_MS);
    await n.start("second");
    expect(types(n.answers.get("second"))).toEqual(["monthly bandwidth limit reached"]);
  });
});
