// Loads tolva-control-plane as a network does; see bench/control-plane-load for what and why.
import { request } from "node:http";
import { once } from "node:events";
import { cpuMicros, memoryKib, startCluster } from "./control-plane-cluster.mjs";
import { WebSocket, capabilitiesText, deviceKey, sharing } from "../tests/control-plane/service-process.mjs";

const args = process.argv.slice(2);
const quick = args.includes("--quick");
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const plan = {
  replicas: args.includes("--sqlite") ? 1 : option("--replicas", 2),
  seconds: option("--seconds", quick ? 30 : 300),
  devices: option("--devices", quick ? 2000 : 20000),
  nodes: option("--nodes", quick ? 200 : 2000),
  consumers: option("--consumers", quick ? 10 : 50),
};
const sqlite = args.includes("--sqlite");
// Nodes at the first replica and consumers at the others, so that every job crosses between
// replicas, unless --spread puts both at every replica in turn.
const spread = args.includes("--spread");
const HEARTBEAT_MS = 60_000;
const MODEL = "load-model";
// A simulated node answers each job with this many pieces, one every PIECE_MS: a second's work.
const PIECES = 40;
const PIECE_MS = 25;
// Requests in flight at most; past it a heartbeat waits, and counts as late.
const MAX_IN_FLIGHT = 4000;
// Longer than the service's chunk deadline (60 s), after which it ends a silent job itself.
const SILENT_MS = 90_000;

const percentile = (xs, p) =>
  xs.length ? [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))] : 0;

// Every simulated device has a loopback address of its own, so the per-address limits meet a
// network's spread of clients rather than one client.
const deviceAddress = (i) => `127.${10 + Math.floor(i / 62500)}.${(Math.floor(i / 250) % 250) + 1}.${(i % 250) + 1}`;
const consumerAddress = (c) => `127.9.${Math.floor(c / 250) + 1}.${(c % 250) + 1}`;

// What the run saw, by kind of request.
const tally = {};
const count = (kind, outcome) => {
  tally[kind] ??= { ok: 0, refused: 0, failed: 0 };
  tally[kind][outcome]++;
};
const failures = [];
const fail = (kind, why) => {
  count(kind, "failed");
  if (failures.length < 20) failures.push(`${kind}: ${why}`);
};
const latencies = { heartbeat: [], first_piece: [] };

function post(base, path, body, localAddress, headers = {}) {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(base);
    const text = JSON.stringify(body);
    const req = request(
      {
        hostname,
        port,
        localAddress,
        agent: false,
        method: "POST",
        path,
        headers: { "content-type": "application/json", "content-length": Buffer.byteLength(text), ...headers },
      },
      (res) => resolve(res),
    );
    // A connection silent past the service's own deadlines counts as failed rather than
    // holding the run open.
    req.setTimeout(SILENT_MS, () => req.destroy(new Error(`nothing heard for ${SILENT_MS} ms`)));
    req.on("error", reject);
    req.end(text);
  });
}

async function readAll(res) {
  let text = "";
  res.setEncoding("utf8");
  for await (const piece of res) text += piece;
  return text;
}

function makeDevice(i) {
  const key = deviceKey();
  let last = 0;
  const next = () => (last = Math.max(Date.now(), last + 1));
  return {
    index: i,
    address: deviceAddress(i),
    key,
    deviceId: undefined,
    models: i < plan.nodes ? [MODEL] : [],
    heartbeatBody() {
      const timestamp = next();
      const capabilities = { chip: "Load CPU", memoryBytes: 17179869184, modelsCached: this.models };
      const text = `tolva-heartbeat|${this.deviceId}|${timestamp}|${capabilitiesText(capabilities)}`;
      return { deviceId: this.deviceId, timestamp, capabilities, contribution: sharing, signature: key.sign(text) };
    },
    nodeQuery() {
      const ts = next();
      const sig = encodeURIComponent(key.sign(`tolva-node-ws|${this.deviceId}|${ts}`));
      return `/v1/node/ws?deviceId=${this.deviceId}&ts=${ts}&sig=${sig}`;
    },
  };
}

async function register(device, base) {
  const body = { publicKey: device.key.publicKey, platform: "linux", role: "node", appVersion: "0.1.0" };
  const res = await post(base, "/v1/devices/register", body, device.address);
  const text = await readAll(res);
  if (res.statusCode !== 200) throw new Error(`registration: ${res.statusCode} ${text}`);
  device.deviceId = JSON.parse(text).deviceId;
}

// One heartbeat; `measured` counts it in the run's figures.
async function heartbeat(device, base, measured = true) {
  const started = performance.now();
  let res;
  try {
    res = await post(base, "/v1/devices/heartbeat", device.heartbeatBody(), device.address);
    await readAll(res);
  } catch (error) {
    if (!measured) throw error;
    return fail("heartbeat", error.message);
  }
  if (!measured) {
    if (res.statusCode !== 200) throw new Error(`heartbeat: ${res.statusCode}`);
    return;
  }
  if (res.statusCode === 200) {
    count("heartbeat", "ok");
    latencies.heartbeat.push(performance.now() - started);
  } else if (res.statusCode === 429) count("heartbeat", "refused");
  else fail("heartbeat", `status ${res.statusCode}`);
}

// Runs `work` over `items`, `width` at a time.
async function inBatches(items, width, work) {
  let next = 0;
  await Promise.all(
    Array.from({ length: width }, async () => {
      while (next < items.length) await work(items[next++]);
    }),
  );
}

// A node as the app serves one: each job answered with PIECES pieces at PIECE_MS apart, the
// pieces numbered so the consumer can tell one missing or out of order.
function connectNode(device, base) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`${base.replace(/^http/, "ws")}${device.nodeQuery()}`, {
      localAddress: device.address,
    });
    const timers = new Set();
    socket.on("open", () => resolve(socket));
    socket.on("unexpected-response", (_req, res) => reject(new Error(`node refused: ${res.statusCode}`)));
    socket.on("error", reject);
    socket.on("message", (data) => {
      const message = JSON.parse(data.toString("utf8"));
      if (message.type !== "job") return;
      let sent = 0;
      const piece = () => {
        timers.delete(timer);
        if (socket.readyState !== WebSocket.OPEN) return;
        if (sent === PIECES) {
          socket.send(
            JSON.stringify({ type: "done", jobId: message.jobId, usage: { inputTokens: 1, outputTokens: PIECES } }),
          );
          return;
        }
        socket.send(JSON.stringify({ type: "chunk", jobId: message.jobId, delta: `p${sent++} ` }));
        timer = setTimeout(piece, PIECE_MS);
        timers.add(timer);
      };
      let timer = setTimeout(piece, PIECE_MS);
      timers.add(timer);
    });
    socket.on("close", () => {
      for (const t of timers) clearTimeout(t);
      if (!socket.closing) fail("node", `connection of ${device.deviceId} closed`);
    });
  });
}

const expectedAnswer = Array.from({ length: PIECES }, (_, i) => `p${i} `).join("");

// One streamed chat request, read to its end and checked piece by piece.
async function chat(consumer, base) {
  const started = performance.now();
  let res;
  try {
    res = await post(
      base,
      "/v1/chat/completions",
      { model: MODEL, stream: true, messages: [{ role: "user", content: "load" }] },
      consumer.address,
      { authorization: `Bearer ${consumer.key}` },
    );
  } catch (error) {
    return fail("chat", error.message);
  }
  if (res.statusCode !== 200) {
    const text = await readAll(res).catch(() => "");
    if (res.statusCode === 429) return count("chat", "refused");
    return fail("chat", `status ${res.statusCode} ${text.slice(0, 200)}`);
  }
  let pending = "";
  let answer = "";
  let first = true;
  let ended = false;
  let error;
  res.setEncoding("utf8");
  try {
    for await (const piece of res) {
      pending += piece;
      let cut;
      while ((cut = pending.indexOf("\n\n")) >= 0) {
        const block = pending.slice(0, cut);
        pending = pending.slice(cut + 2);
        if (block.startsWith("event: error")) error = block;
        const data = /^data: (.*)$/m.exec(block)?.[1];
        if (data === undefined) continue;
        if (data === "[DONE]") {
          ended = true;
          continue;
        }
        const delta = JSON.parse(data).choices?.[0]?.delta?.content;
        if (!delta) continue;
        if (first) latencies.first_piece.push(performance.now() - started);
        first = false;
        answer += delta;
      }
    }
  } catch (e) {
    error = e.message;
  }
  if (error) return fail("chat", error.slice(0, 200));
  if (!ended) return fail("chat", "the stream ended without [DONE]");
  if (answer !== expectedAnswer) return fail("chat", `the answer came back as ${JSON.stringify(answer.slice(0, 80))}`);
  count("chat", "ok");
}

const cluster = await startCluster({
  replicas: plan.replicas,
  sqlite,
  // Room for a network's worth of connections; the per-address limits stay at their defaults.
  args: ["--max-connections", String(plan.nodes + MAX_IN_FLIGHT + 1000), "--threads", "4"],
});
const bases = cluster.services.map((s) => s.url);
// The services log a line per request; nothing here reads them.
const quiet = setInterval(() => cluster.services.forEach((s) => (s.log.length = 0)), 1000);
const sockets = [];
let status = 0;
try {
  const setUp = performance.now();
  const devices = Array.from({ length: plan.devices }, (_, i) => makeDevice(i));
  await inBatches(devices, 64, (d) => register(d, bases[d.index % bases.length]));
  // The nodes and the consumers' accounts are seen before the run, so their offers and
  // eligibility hold from its first second.
  const consumerDevices = devices.slice(plan.nodes, plan.nodes + plan.consumers);
  await inBatches([...devices.slice(0, plan.nodes), ...consumerDevices], 64, (d) =>
    heartbeat(d, bases[d.index % bases.length], false),
  );
  const nodeBase = (d) => (spread ? bases[d.index % bases.length] : bases[0]);
  await inBatches(devices.slice(0, plan.nodes), 64, async (d) => sockets.push(await connectNode(d, nodeBase(d))));
  const consumers = [];
  for (const [c, d] of consumerDevices.entries()) {
    const [key] = await cluster.admin("keys", "create", "--account", d.deviceId);
    const replica = spread || bases.length === 1 ? c % bases.length : 1 + (c % (bases.length - 1));
    consumers.push({ key, address: consumerAddress(c), replica });
  }
  console.log(
    `set up ${plan.devices} devices, ${plan.nodes} nodes and ${plan.consumers} consumers on ${plan.replicas} replica(s) in ${((performance.now() - setUp) / 1000).toFixed(1)} s`,
  );

  const peaks = cluster.services.map(() => 0);
  const sample = async () => {
    for (const [i, s] of cluster.services.entries()) peaks[i] = Math.max(peaks[i], (await memoryKib(s.child.pid)).rss);
  };
  const sampler = setInterval(() => sample().catch(() => {}), 1000);

  // CPU time of each replica and of the database over the run.
  const cpu = async () => [
    ...(await Promise.all(cluster.services.map((s) => cpuMicros(s.child.pid)))),
    await cluster.databaseCpuMicros(),
  ];
  const cpuBefore = await cpu();
  const start = performance.now();
  const end = start + plan.seconds * 1000;
  // Heartbeat n of the run is device n % devices's, at n spacing-apart: every device once a
  // minute, spread evenly, each to the replica after the one it used last.
  const spacing = HEARTBEAT_MS / plan.devices;
  let n = 0;
  let inFlight = 0;
  let late = 0;
  const beats = new Set();
  const heartbeats = (async () => {
    while (performance.now() < end) {
      const now = performance.now();
      while (start + n * spacing <= now && inFlight < MAX_IN_FLIGHT) {
        const d = devices[n % plan.devices];
        const round = Math.floor(n / plan.devices);
        if (now - (start + n * spacing) > 1000) late++;
        inFlight++;
        const beat = heartbeat(d, bases[(d.index + round) % bases.length]).finally(() => {
          inFlight--;
          beats.delete(beat);
        });
        beats.add(beat);
        n++;
      }
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    await Promise.all([...beats]);
  })();
  const streams = consumers.map(async (consumer) => {
    while (performance.now() < end) await chat(consumer, bases[consumer.replica]);
  });
  await Promise.all([heartbeats, ...streams]);
  const seconds = (performance.now() - start) / 1000;
  clearInterval(sampler);
  await sample();
  const used = (await cpu()).map((x, i) => (x - cpuBefore[i]) / 1e6);
  const database = used.pop();
  console.log(
    `CPU over the run: replicas ${used.map((x) => `${x.toFixed(1)} s`).join(", ")}, database ${database.toFixed(1)} s`,
  );

  // What the replicas counted: jobs that crossed between them, and replicas one took for gone,
  // which under load alone would be a false alarm.
  const counters = await Promise.all(
    bases.map(async (base) => {
      const text = await (await fetch(`${base}/metrics`)).text();
      const value = (name) => Number(new RegExp(`^${name} (\\d+)$`, "m").exec(text)?.[1] ?? 0);
      return {
        handed: value("tolva_jobs_to_replicas_total"),
        served: value("tolva_jobs_from_replicas_total"),
        lost: value("tolva_replicas_lost_total"),
      };
    }),
  );
  const sum = (key) => counters.reduce((total, c) => total + c[key], 0);
  console.log(`jobs handed to another replica ${sum("handed")}, served for another ${sum("served")}`);
  for (let i = 0; i < sum("lost"); i++) fail("replica", "a replica was taken for gone");
  const rows = Object.entries(tally).map(
    ([kind, t]) => `${kind}: ${t.ok} ok, ${t.refused} refused, ${t.failed} failed`,
  );
  console.log(`${seconds.toFixed(1)} s: ${rows.join("; ")}; ${late} heartbeats sent over a second late`);
  for (const f of failures) console.log(`  failed ${f}`);
  const total = (outcome) => Object.values(tally).reduce((sum, t) => sum + t[outcome], 0);
  const failed = total("failed");
  if (failed) status = 1;
  const mib = (kib) => (kib / 1024).toFixed(0);
  console.log(
    [
      `replicas=${plan.replicas}`,
      `requests=${total("ok") + total("refused") + failed}`,
      `failed=${failed}`,
      `refused=${total("refused")}`,
      `heartbeat_p99_ms=${percentile(latencies.heartbeat, 99).toFixed(1)}`,
      `first_piece_p99_ms=${percentile(latencies.first_piece, 99).toFixed(1)}`,
      `peak_rss_mib=${peaks.map(mib).join(",")}`,
    ].join(" "),
  );
} finally {
  clearInterval(quiet);
  for (const s of sockets) {
    s.closing = true;
    s.terminate();
  }
  await Promise.all(sockets.map((s) => (s.readyState === WebSocket.CLOSED ? undefined : once(s, "close"))));
  await cluster.stop();
}
process.exit(status);
