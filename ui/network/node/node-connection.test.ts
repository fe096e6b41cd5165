import { describe, expect, it } from "vitest";
import { deferred, FakeBridge, type Deferred } from "../../bridge/test-support/fake-bridge";
import type { EngineStatus } from "../../bridge";
import { connectOnce, HANDSHAKE_DEADLINE_MS, startNodeConnection } from "./node-connection";
import { utf8Length } from "./node-job";
import type { NodeDeps, NodeSocket, SocketEvents } from "./node-types";

const NOW = 1_765_000_000_000;
const MODEL = "qwen3-8b";

class FakeSocket implements NodeSocket {
  open = true;
  readonly sent: any[] = [];
  constructor(
    readonly url: string,
    readonly events: SocketEvents,
    private readonly onSend: () => void,
  ) {
    queueMicrotask(() => this.open && events.opened());
  }
  send(data: string) {
    this.sent.push(JSON.parse(data));
    this.onSend();
  }
  close() {
    this.lose();
  }
  /** The connection ends, as after a close or a lost network. */
  lose() {
    if (!this.open) return;
    this.open = false;
    this.events.closed();
  }
}

/** A socket whose handshake never completes; closing it reports nothing, as a stuck one might not. */
class StalledSocket extends FakeSocket {
  override open = false;
  closeCalls = 0;
  override close() {
    this.closeCalls += 1;
  }
}

/** Resolves `until` promises whenever something the test watches changes. */
class Changes {
  private readonly waiting = new Set<() => void>();
  notify() {
    for (const check of [...this.waiting]) check();
  }
  until(ready: () => boolean): Promise<void> {
    return new Promise((resolve) => {
      const check = () => {
        if (!ready()) return;
        this.waiting.delete(check);
        resolve();
      };
      this.waiting.add(check);
      check();
    });
  }
}

/** The loop's world: a fake back end, sockets, a clock, and a sleep the test ends by hand. */
function world(options: { engine?: Array<Deferred<Response>>; stalled?: boolean; slots?: number } = {}) {
  const changes = new Changes();
  const fake = new FakeBridge()
    .handle("get_device_info", () => ({ deviceId: "dev-1", registered: true }))
    .handle("get_control_plane_url", () => "https://cp.example.com")
    .handle("sign_message", ({ message }) => `sig+${message}`)
    .handle("host_state", () => ({ onAcPower: true, idleSeconds: 600, freeDiskBytes: 1 }))
    .handle("usage_add_bytes", () => {
      queueMicrotask(() => changes.notify());
      return null;
    });
  const sockets: FakeSocket[] = [];
  const sleeps: number[] = [];
  // The handshake deadlines, kept apart from the loop's waits.
  const deadlines: Array<() => void> = [];
  const fetches: Array<{ url: string; init: RequestInit }> = [];
  let wake: (() => void) | null = null;
  let time = NOW;
  const status: EngineStatus = { state: "ready", modelId: MODEL, baseUrl: "http://engine" };
  const deps: NodeDeps = {
    bridge: fake.bridge,
    engineStatus: () => status,
    fetch: async (url, init) => {
      // The engine's slot count, as llama-server reports it.
      if (String(url).endsWith("/props")) return Response.json({ total_slots: options.slots ?? 4 });
      fetches.push({ url: String(url), init: init ?? {} });
      changes.notify();
      const held = options.engine?.shift();
      return held ? held.promise : new Response(`data: {"choices":[{"delta":{"content":"ok"}}]}\n\n`);
    },
    openSocket: (url, events) => {
      const socket = options.stalled
        ? new StalledSocket(url, events, () => changes.notify())
        : new FakeSocket(url, events, () => changes.notify());
      sockets.push(socket);
      changes.notify();
      return socket;
    },
    now: () => time,
    sleep: (ms) => {
      if (ms === HANDSHAKE_DEADLINE_MS) {
        return new Promise((resolve) => {
          deadlines.push(resolve);
          changes.notify();
        });
      }
      sleeps.push(ms);
      changes.notify();
      return new Promise((resolve) => (wake = resolve));
    },
  };
  return {
    fake,
    deps,
    sockets,
    sleeps,
    deadlines,
    fetches,
    until: (ready: () => boolean) => changes.until(ready),
    advance: (ms: number) => (time += ms),
    endSleep: () => wake?.(),
  };
}

const job = (jobId: string, modelId = MODEL) =>
  JSON.stringify({
    type: "job",
    jobId,
    modelId,
    payload: { messages: [{ role: "user", content: "hi" }], maxTokens: 8 },
  });

describe("the connection loop", () => {
  it("opens a signed connection and reconnects 5 s after losing it, with a new timestamp", async () => {
    const w = world();
    void startNodeConnection(w.deps);
    await w.until(() => w.sockets.length === 1);
    expect(w.sockets[0]!.url).toBe(
      `wss://cp.example.com/v1/node/ws?deviceId=dev-1&ts=${NOW}&sig=sig%2Btolva-node-ws%7Cdev-1%7C${NOW}`,
    );

    w.advance(61_000);
    w.sockets[0]!.lose();
    await w.until(() => w.sleeps.length === 1);
    expect(w.sleeps).toEqual([5000]);
    expect(w.sockets).toHaveLength(1);

    w.endSleep();
    await w.until(() => w.sockets.length === 2);
    expect(w.sockets[1]!.url).toContain(`&ts=${NOW + 61_000}&`);
    expect(w.fake.callsOf("sign_message").map((c) => c.message)).toEqual([
      `tolva-node-ws|dev-1|${NOW}`,
      `tolva-node-ws|dev-1|${NOW + 61_000}`,
    ]);
    // The node says nothing of its own accord.
    expect(w.sockets[0]!.sent).toEqual([]);
  });

  it("asks again every 10 s while the device is not registered, without signing", async () => {
    const w = world();
    let registered = false;
    w.fake.handle("get_device_info", () => ({ deviceId: registered ? "dev-1" : "unregistered", registered }));
    void startNodeConnection(w.deps);
    await w.until(() => w.sleeps.length === 1);
    w.endSleep();
    await w.until(() => w.sleeps.length === 2);
    expect(w.sleeps).toEqual([10000, 10000]);
    expect(w.fake.callsOf("sign_message")).toEqual([]);
    expect(w.sockets).toEqual([]);

    registered = true;
    w.endSleep();
    await w.until(() => w.sockets.length === 1);
  });

  it.each([
    ["the device record cannot be read", (w: ReturnType<typeof world>) => w.fake.fail("get_device_info", "no")],
    ["the base address cannot be read", (w: ReturnType<typeof world>) => w.fake.fail("get_control_plane_url", "no")],
    ["the signature cannot be made", (w: ReturnType<typeof world>) => w.fake.fail("sign_message", "no key")],
    [
      "the socket cannot be opened",
      (w: ReturnType<typeof world>) =>
        (w.deps.openSocket = () => {
          throw new SyntaxError("bad address");
        }),
    ],
  ])("waits 5 s when %s", async (_name, breakIt) => {
    const w = world();
    breakIt(w);
    expect(await connectOnce(w.deps)).toBe(5000);
    expect(w.sockets).toEqual([]);
  });

  it("gives up a connection whose handshake has not finished after 30 s", async () => {
    const w = world({ stalled: true });
    const ended = connectOnce(w.deps);
    await w.until(() => w.deadlines.length === 1);
    w.deadlines[0]!();
    expect(await ended).toBe(5000);
    expect((w.sockets[0] as StalledSocket).closeCalls).toBe(1);
  });

  it("keeps an open connection past the handshake deadline", async () => {
    const w = world();
    let ended = false;
    void connectOnce(w.deps).then(() => (ended = true));
    await w.until(() => w.deadlines.length === 1);
    w.deadlines[0]!();
    await new Promise((r) => setImmediate(r));
    expect(ended).toBe(false);
    expect(w.sockets[0]!.open).toBe(true);
  });
});

describe("jobs on a connection", () => {
  it("ignores what is not a job and keeps serving on the same connection", async () => {
    const w = world();
    void connectOnce(w.deps);
    await w.until(() => w.sockets.length === 1);
    const socket = w.sockets[0]!;
    for (const noise of ["not json", "[]", '{"type":"ping"}', new Uint8Array(4), "x".repeat(2_000_000)])
      socket.events.message(noise);
    socket.events.message(job("j1"));
    await w.until(() => socket.sent.length === 2);
    expect(socket.sent).toEqual([
      { type: "chunk", jobId: "j1", delta: "ok" },
      { type: "done", jobId: "j1", usage: { inputTokens: 1, outputTokens: 1 } },
    ]);
    expect(socket.open).toBe(true);
  });

  it("answers a malformed job with an error", async () => {
    const w = world();
    void connectOnce(w.deps);
    await w.until(() => w.sockets.length === 1);
    const socket = w.sockets[0]!;
    socket.events.message(
      JSON.stringify({ type: "job", jobId: "j9", modelId: MODEL, payload: { messages: "hi", maxTokens: 8 } }),
    );
    await w.until(() => socket.sent.length === 1);
    expect(socket.sent).toEqual([{ type: "error", jobId: "j9", message: "invalid job" }]);
  });

  it("answers a job too large to read with 'job too large', without asking the engine or counting it", async () => {
    const w = world();
    void connectOnce(w.deps);
    await w.until(() => w.sockets.length === 1);
    const socket = w.sockets[0]!;
    const content = "x".repeat(2 * 1024 * 1024);
    socket.events.message(
      JSON.stringify({ type: "job", jobId: "big", modelId: MODEL, payload: { messages: [{ role: "user", content }] } }),
    );
    socket.events.message(job("j1"));
    await w.until(() => socket.sent.some((a) => a.jobId === "j1" && a.type === "done"));
    expect(socket.sent[0]).toEqual({ type: "error", jobId: "big", message: "job too large" });
    expect(w.fetches.map((f) => JSON.parse(String(f.init.body)).messages[0].content)).toEqual(["hi"]);
    expect(w.fake.callsOf("usage_add_bytes")).toHaveLength(1);
  });

  it("serves several jobs at once, each answered as its engine answers", async () => {
    const first = deferred<Response>();
    const second = deferred<Response>();
    const w = world({ engine: [first, second] });
    void connectOnce(w.deps);
    await w.until(() => w.sockets.length === 1);
    const socket = w.sockets[0]!;
    socket.events.message(job("slow"));
    socket.events.message(job("other-model", "llama"));
    socket.events.message(job("fast"));
    // Both engine requests are out before either answers: no queue.
    await w.until(() => w.fetches.length === 2);
    second.resolve(new Response(`data: {"choices":[{"delta":{"content":"B"}}]}\n\n`));
    await w.until(() => socket.sent.some((a) => a.jobId === "fast" && a.type === "done"));
    first.resolve(new Response(`data: {"choices":[{"delta":{"content":"A"}}]}\n\n`));
    await w.until(() => socket.sent.some((a) => a.jobId === "slow" && a.type === "done"));
    expect(socket.sent.map((a) => `${a.jobId}:${a.type}`)).toEqual([
      "other-model:error",
      "fast:chunk",
      "fast:done",
      "slow:chunk",
      "slow:done",
    ]);
    // Each job's own message and its answers, as they went over the wire.
    const wire = (jobId: string) =>
      utf8Length(job(jobId)) +
      socket.sent.filter((a) => a.jobId === jobId).reduce((sum, a) => sum + utf8Length(JSON.stringify(a)), 0);
    expect(w.fake.callsOf("usage_add_bytes")).toEqual([{ bytes: wire("fast") }, { bytes: wire("slow") }]);
  });

  it("stops a job's engine request when its connection closes, and still counts its bytes", async () => {
    const held = deferred<Response>();
    const w = world({ engine: [held] });
    const ended = connectOnce(w.deps);
    await w.until(() => w.sockets.length === 1);
    const socket = w.sockets[0]!;
    socket.events.message(job("j1"));
    await w.until(() => w.fetches.length === 1);
    const signal = w.fetches[0]!.init.signal!;
    expect(signal.aborted).toBe(false);
    socket.lose();
    expect(await ended).toBe(5000);
    expect(signal.aborted).toBe(true);
    held.reject(signal.reason);
    await w.until(() => w.fake.callsOf("usage_add_bytes").length === 1);
    expect(w.fake.callsOf("usage_add_bytes")).toEqual([{ bytes: utf8Length(job("j1")) }]);
    expect(socket.sent).toEqual([]);
  });
});
