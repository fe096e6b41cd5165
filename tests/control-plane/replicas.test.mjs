// Two real replicas of the service on one PostgreSQL database, routed through a real nats-server: a node
// holds its connection to replica A while consumers ask replica B.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { startNats } from "./nats-process.mjs";
import { startPostgres } from "./postgres-process.mjs";
import {
  answer,
  connectNode,
  postJson,
  readEvents,
  registerDevice,
  serviceBinary,
  sharing,
  startService,
} from "./service-process.mjs";

const run = promisify(execFile);
const MODEL = "qwen3-8b-q4";

async function until(probe, attempts = 5000) {
  for (let i = 0; i < attempts; i++) {
    const value = await probe();
    if (value) return value;
    await new Promise((resolve) => setImmediate(resolve));
  }
  throw new Error("condition never held");
}

async function modelsAt(url, key) {
  const res = await fetch(`${url}/v1/models`, { headers: { authorization: `Bearer ${key}` } });
  const body = await res.json();
  if (res.status !== 200) throw new Error(`models: ${res.status} ${JSON.stringify(body)}`);
  return body.data.map((m) => m.id);
}

async function metric(url, name) {
  const text = await (await fetch(`${url}/metrics`)).text();
  return Number(
    text
      .split("\n")
      .find((l) => l.startsWith(`${name} `))
      ?.split(" ")[1],
  );
}

// Resolves once the replica at `url` lists exactly `models` for consumers.
const listed = (url, key, models) =>
  until(async () => JSON.stringify(await modelsAt(url, key)) === JSON.stringify(models));

function chat(url, key, body = {}) {
  return fetch(`${url}/v1/chat/completions`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${key}` },
    body: JSON.stringify({ model: MODEL, messages: [{ role: "user", content: "Hi there" }], stream: true, ...body }),
  });
}

// The same node address at another replica.
const via = (address, url) => address.replace(/^ws:\/\/[^/]+/, url.replace(/^http/, "ws"));

const contents = (events) =>
  events
    .filter((e) => e.event === "message" && e.data !== "[DONE]")
    .map((e) => JSON.parse(e.data).choices[0].delta.content);

describe("replicas routed through NATS", () => {
  let dir;
  let nats;
  let pg;
  let storage;
  let a;
  let b;
  let owner;
  let key;
  const admin = async (...words) => (await run(serviceBinary, [...words, ...storage])).stdout.trim().split("\n");
  // B takes the NATS token from its environment, the others from the address.
  const replica = (id, extra = []) => {
    const address = new URL(nats.url);
    const env = id === "b" ? { TOLVA_NATS_TOKEN: address.username } : {};
    if (id === "b") address.username = "";
    const args = [
      ...storage,
      "--nats",
      address.toString(),
      "--replica-id",
      id,
      "--chunk-deadline-ms",
      "1500",
      // The tests ask again and again until the replicas agree.
      ...["--requests-per-minute", "--key-requests-per-minute", "--device-requests-per-minute"].flatMap((o) => [
        o,
        "1000000",
      ]),
      ...extra,
    ];
    return startService(args, { env });
  };

  before(async () => {
    dir = await mkdtemp(join(tmpdir(), "tolva-replicas-"));
    nats = await startNats({ dir });
    pg = await startPostgres({ dir });
    storage = ["--database", pg.url];
    a = await replica("a");
    b = await replica("b");
    // The owner's device registers at A, so its node address leads there.
    owner = await registerDevice(a.url);
    assert.equal((await owner.heartbeat()).status, 200);
    [key] = await admin("keys", "create", "--account", owner.deviceId);
  });
  after(async () => {
    for (const s of [a, b]) await s?.stop();
    await nats?.stop();
    await pg?.stop();
    await rm(dir, { recursive: true, force: true });
  });

  test("with no node on any replica the answer is 503, as on one", async () => {
    const res = await chat(b.url, key);
    assert.equal(res.status, 503);
    assert.equal((await res.json()).error.message, `no node serving model ${MODEL} is connected`);
  });

  test("a consumer at B gets the answer of a node at A piece by piece, in order, with its usage", async () => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const words = Array.from({ length: 300 }, (_, i) => `w${i} `);
    const node = await connectNode(owner.nodeAddress(), async (job, socket) => {
      assert.deepEqual(job.payload, { messages: [{ role: "user", content: "Hi there" }], maxTokens: 1024 });
      assert.equal(job.modelId, MODEL);
      answer(socket, { type: "chunk", jobId: job.jobId, delta: "first " });
      await held;
      for (const delta of words) answer(socket, { type: "chunk", jobId: job.jobId, delta });
      answer(socket, { type: "done", jobId: job.jobId, usage: { inputTokens: 3, outputTokens: 301 } });
    });
    await listed(b.url, key, [MODEL]);
    const res = await chat(b.url, key);
    assert.equal(res.status, 200);
    const reader = res.body.getReader();
    // The first piece crossed over while the node still held back the rest.
    assert.match(new TextDecoder().decode((await reader.read()).value), /"content":"first "/);
    release();
    reader.releaseLock();
    const events = await readEvents(res);
    assert.equal(events.at(-1).data, "[DONE]");
    assert.deepEqual(contents(events).slice(0, -1), words);
    assert.deepEqual(JSON.parse(events.at(-2).data).usage, {
      prompt_tokens: 3,
      completion_tokens: 301,
      total_tokens: 304,
    });
    // The replica that served it counted it, once, for both accounts.
    const [usage] = await admin("accounts", "usage", owner.deviceId);
    assert.deepEqual(JSON.parse(usage), {
      consumedInputTokens: 3,
      consumedOutputTokens: 301,
      servedInputTokens: 3,
      servedOutputTokens: 301,
    });
    assert.ok(a.log.some((l) => / job job_[0-9a-f]+ model qwen3-8b-q4 node dev_[0-9a-f]+ done /.test(l)));
    assert.equal(await metric(b.url, "tolva_jobs_to_replicas_total"), 1);
    assert.equal(await metric(a.url, "tolva_jobs_from_replicas_total"), 1);
    assert.equal(await metric(a.url, "tolva_jobs_to_replicas_total"), 0);
    // Neither replica logs the NATS token.
    const token = new URL(nats.url).username;
    assert.ok(![...a.log, ...b.log].some((l) => l.includes(token)));
    node.terminate();
    await listed(b.url, key, []);
  });

  test("errors, deadlines and a lost node reach the consumer at B as they would on one replica", async () => {
    const cases = [
      {
        name: "a node cut off in mid-answer",
        serve: (job, socket) =>
          socket.send(JSON.stringify({ type: "chunk", jobId: job.jobId, delta: "Half an" }), () => socket.terminate()),
        message: "the node serving this job was lost",
      },
      {
        name: "a node that falls silent after a chunk",
        serve: (job, socket) => answer(socket, { type: "chunk", jobId: job.jobId, delta: "Half an" }),
        message: "the node stopped answering",
      },
      {
        name: "a node whose engine fails after a chunk",
        serve: (job, socket) => {
          answer(socket, { type: "chunk", jobId: job.jobId, delta: "Half an" });
          answer(socket, { type: "error", jobId: job.jobId, message: "engine 503" });
        },
        message: "engine 503",
      },
    ];
    for (const { name, serve, message } of cases) {
      const node = await connectNode(owner.nodeAddress(), serve);
      await listed(b.url, key, [MODEL]);
      const events = await readEvents(await chat(b.url, key));
      assert.deepEqual(contents(events), ["Half an"], name);
      assert.equal(events.at(-1).event, "error", name);
      assert.equal(JSON.parse(events.at(-1).data).error.message, message, name);
      assert.ok(!events.some((e) => e.data === "[DONE]"), name);
      node.terminate();
      await listed(b.url, key, []);
    }
  });

  test("a heartbeat at B reaches the node's connection at A; a new connection at B lets A's go", async () => {
    const node = await connectNode(owner.nodeAddress(), () => {});
    await listed(b.url, key, [MODEL]);
    const paused = owner.heartbeatBody({ contribution: { ...sharing, paused: true } });
    assert.equal((await postJson(`${b.url}/v1/devices/heartbeat`, paused)).status, 200);
    await listed(b.url, key, []);
    assert.equal((await postJson(`${b.url}/v1/devices/heartbeat`, owner.heartbeatBody())).status, 200);
    await listed(b.url, key, [MODEL]);

    const closed = new Promise((resolve) => node.once("close", resolve));
    let served = 0;
    const moved = await connectNode(via(owner.nodeAddress(), b.url), (job, socket) => {
      served++;
      answer(socket, { type: "chunk", jobId: job.jobId, delta: "from B" });
      answer(socket, { type: "done", jobId: job.jobId, usage: { inputTokens: 1, outputTokens: 1 } });
    });
    await closed;
    await listed(a.url, key, [MODEL]);
    const events = await readEvents(await chat(a.url, key));
    assert.deepEqual(contents(events).slice(0, -1), ["from B"]);
    assert.equal(served, 1);
    moved.terminate();
    await listed(a.url, key, []);
  });

  // Killed, it falls silent and B lets it go after the timeout; stopped, it says it leaves.
  for (const [signal, id, heard] of [
    ["SIGKILL", "c", /replica c lost/],
    ["SIGTERM", "d", /replica d left/],
  ]) {
    test(`a replica ended by ${signal} in mid-answer: the consumer at B gets an error event, the node moves to B`, async () => {
      const doomed = await replica(id);
      const device = await registerDevice(doomed.url);
      assert.equal((await device.heartbeat()).status, 200);
      const [deviceKey] = await admin("keys", "create", "--account", device.deviceId);
      const node = await connectNode(device.nodeAddress(), (job, socket) =>
        answer(socket, { type: "chunk", jobId: job.jobId, delta: "Half an" }),
      );
      const lost = new Promise((resolve) => node.once("close", resolve));
      await listed(b.url, deviceKey, [MODEL]);
      // The answer's head goes out with its first piece: the chunk has crossed over.
      const res = await chat(b.url, deviceKey);
      assert.equal(res.status, 200);
      if (signal === "SIGTERM") {
        await doomed.stop();
      } else {
        doomed.child.kill(signal);
        await doomed.exited;
        await rm(doomed.data, { recursive: true, force: true });
      }
      const events = await readEvents(res);
      assert.deepEqual(contents(events), ["Half an"]);
      assert.equal(events.at(-1).event, "error");
      assert.equal(JSON.parse(events.at(-1).data).error.message, "the node serving this job was lost");
      assert.ok(b.log.some((l) => heard.test(l)));
      assert.equal(await metric(b.url, "tolva_replicas_lost_total"), 1);
      await lost;

      const again = await connectNode(via(device.nodeAddress(), b.url), (job, socket) => {
        answer(socket, { type: "chunk", jobId: job.jobId, delta: "served at B" });
        answer(socket, { type: "done", jobId: job.jobId, usage: { inputTokens: 1, outputTokens: 1 } });
      });
      // The socket is open before B has read the device and attached the node.
      await listed(b.url, deviceKey, [MODEL]);
      const next = await readEvents(await chat(b.url, deviceKey));
      assert.deepEqual(contents(next).slice(0, -1), ["served at B"]);
      again.terminate();
      await listed(b.url, deviceKey, []);
    });
  }
});
