// Measures tolva-control-plane; see bench/control-plane for what and why.
import { Agent, request } from "node:http";
import { once } from "node:events";
import { readFile } from "node:fs/promises";
import { createServer } from "node:net";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { writeFile, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { connectNode, readEvents, registerDevice, startService } from "../tests/control-plane/service-process.mjs";
import { cpuMicros, startCluster } from "./control-plane-cluster.mjs";

const args = process.argv.slice(2);
const quick = args.includes("--quick");
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const pieceMs = option("--piece-ms", 10);
const counts = quick
  ? { rounds: 2, words: 100, devices: 200, beatsEach: 3, nodes: 100, inFlight: 16 }
  : { rounds: 5, words: 400, devices: 2000, beatsEach: 5, nodes: 1000, inFlight: 32 };
const MODEL = "bench-model";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];

async function freePort() {
  const server = createServer().listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  return port;
}

async function startEngine() {
  const dir = await mkdtemp(join(tmpdir(), "tolva-cp-bench-"));
  const model = join(dir, "model.gguf");
  await writeFile(model, "GGUF stand-in model");
  const port = await freePort();
  const child = spawn(
    "tests/stand-ins/llama-server/llama-server",
    ["-m", model, "--port", String(port), "--piece-ms", String(pieceMs), "-np", "8"],
    {
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  await new Promise((resolve) =>
    createInterface({ input: child.stdout }).on("line", (l) => l.includes("listening") && resolve()),
  );
  return {
    url: `http://127.0.0.1:${port}`,
    async stop() {
      child.kill("SIGTERM");
      await once(child, "exit");
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// The engine's answer as pieces: [pieces, seconds from the request to the last piece].
async function streamOf(res, pieceOf) {
  let pieces = 0;
  for (const event of await readEvents(res)) {
    if (event.data === "[DONE]") continue;
    if (pieceOf(JSON.parse(event.data))) pieces++;
  }
  return pieces;
}

const contentOf = (chunk) => chunk.choices?.[0]?.delta?.content;

// The node connects to `nodeUrl`, the consumer asks at `consumerUrl`: the same service, or two
// replicas of one.
async function relayRatio({ nodeUrl, consumerUrl, admin }, engine) {
  const owner = await registerDevice(nodeUrl);
  await owner.heartbeat({ models: [MODEL] });
  const [key] = await admin("keys", "create", "--account", owner.deviceId);
  // A node as the app serves one: the job streamed through its engine, every piece passed on.
  const node = await connectNode(owner.nodeAddress(), async (job, socket) => {
    const res = await fetch(`${engine.url}/v1/chat/completions`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ messages: job.payload.messages, stream: true, max_tokens: job.payload.maxTokens }),
    });
    let count = 0;
    for (const event of await readEventsLive(res, (data) => {
      const delta = contentOf(JSON.parse(data));
      if (!delta) return;
      count++;
      socket.send(JSON.stringify({ type: "chunk", jobId: job.jobId, delta }));
    }))
      void event;
    socket.send(JSON.stringify({ type: "done", jobId: job.jobId, usage: { inputTokens: 1, outputTokens: count } }));
  });
  while (!(await (await fetch(`${nodeUrl}/metrics`)).text()).includes("tolva_nodes_connected 1"))
    await new Promise(setImmediate);

  const messages = [{ role: "user", content: Array.from({ length: counts.words }, (_, i) => `w${i}`).join(" ") }];
  const direct = async () => {
    const t = performance.now();
    const res = await fetch(`${engine.url}/v1/chat/completions`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ messages, stream: true }),
    });
    const pieces = await streamOf(res, contentOf);
    return pieces / ((performance.now() - t) / 1000);
  };
  const ask = () =>
    fetch(`${consumerUrl}/v1/chat/completions`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${key}` },
      body: JSON.stringify({ model: MODEL, messages, stream: true, max_tokens: 4096 }),
    });
  const relayed = async () => {
    const t = performance.now();
    const res = await ask();
    if (res.status !== 200) throw new Error(`relayed request: ${res.status} ${await res.text()}`);
    const pieces = await streamOf(res, contentOf);
    return pieces / ((performance.now() - t) / 1000);
  };
  // Another replica may hear of the node a moment after it connected: until then, 503.
  const deadline = performance.now() + 10_000;
  for (;;) {
    const res = await ask();
    if (res.status === 200) {
      await streamOf(res, contentOf);
      break;
    }
    if (res.status !== 503 || performance.now() > deadline)
      throw new Error(`relayed request: ${res.status} ${await res.text()}`);
    await res.text();
  }
  const d = [];
  const r = [];
  for (let i = 0; i < counts.rounds; i++) {
    d.push(await direct());
    r.push(await relayed());
  }
  node.terminate();
  console.log(
    `direct ${median(d).toFixed(1)} tokens/s, relayed ${median(r).toFixed(1)} tokens/s (${counts.words} pieces, ${pieceMs} ms each)`,
  );
  return median(r) / median(d);
}

// Server-sent events read as they arrive, each data payload handed to `onData`.
async function readEventsLive(res, onData) {
  const decoder = new TextDecoder();
  let pending = "";
  for await (const piece of res.body) {
    pending += decoder.decode(piece, { stream: true });
    let cut;
    while ((cut = pending.indexOf("\n\n")) >= 0) {
      const block = pending.slice(0, cut);
      pending = pending.slice(cut + 2);
      for (const line of block.split("\n")) {
        if (line.startsWith("data: ") && line !== "data: [DONE]") onData(line.slice(6));
      }
    }
  }
  return [];
}

// Heartbeats to `urls` in turn; the figures `during` reads are read before and after them, and
// their differences returned as `cost`.
async function heartbeats(urls, during = async () => []) {
  const devices = [];
  for (let i = 0; i < counts.devices; i += 50) {
    devices.push(
      ...(await Promise.all(
        Array.from({ length: Math.min(50, counts.devices - i) }, (_, j) => registerDevice(urls[(i + j) % urls.length])),
      )),
    );
  }
  // Signed ahead, so the measure is of the service, not of this client's signing.
  const now = Date.now();
  const bodies = [];
  for (let round = 0; round < counts.beatsEach; round++) {
    for (const d of devices) bodies.push(JSON.stringify(d.heartbeatBody({ timestamp: now + round })));
  }
  const targets = urls.map((url) => {
    const { hostname, port } = new URL(url);
    return { agent: new Agent({ keepAlive: true, maxSockets: counts.inFlight }), hostname, port };
  });
  const post = (body, { agent, hostname, port }) =>
    new Promise((resolve, reject) => {
      const t = performance.now();
      const req = request(
        {
          agent,
          hostname,
          port,
          method: "POST",
          path: "/v1/devices/heartbeat",
          headers: { "content-type": "application/json", "content-length": Buffer.byteLength(body) },
        },
        (res) => {
          res.resume();
          res.on("end", () =>
            res.statusCode === 200 ? resolve(performance.now() - t) : reject(new Error(`heartbeat ${res.statusCode}`)),
          );
        },
      );
      req.on("error", reject);
      req.end(body);
    });
  const latencies = [];
  let next = 0;
  const before = await during();
  const started = performance.now();
  await Promise.all(
    Array.from({ length: counts.inFlight }, async () => {
      while (next < bodies.length) {
        const n = next++;
        latencies.push(await post(bodies[n], targets[n % targets.length]));
      }
    }),
  );
  const seconds = (performance.now() - started) / 1000;
  const cost = (await during()).map((x, i) => x - before[i]);
  for (const t of targets) t.agent.destroy();
  console.log(
    `${bodies.length} heartbeats from ${devices.length} devices to ${urls.length} service(s), ${counts.inFlight} in flight, in ${seconds.toFixed(2)} s`,
  );
  return { count: bodies.length, perSecond: bodies.length / seconds, p99: percentile(latencies, 99), devices, cost };
}

const rssKib = async (pid) => Number(/VmRSS:\s+(\d+)/.exec(await readFile(`/proc/${pid}/status`, "utf8"))[1]);

async function memoryPerNode(cp, devices) {
  const before = await rssKib(cp.child.pid);
  cp.log.length = 0;
  const nodes = [];
  for (let i = 0; i < counts.nodes; i += 50) {
    const batch = devices.slice(i, Math.min(i + 50, counts.nodes));
    // Each to this service, whichever replica the device registered at.
    const address = (d) => d.nodeAddress(Date.now() + 1000).replace(/^ws:\/\/[^/]+/, cp.url.replace(/^http/, "ws"));
    nodes.push(...(await Promise.all(batch.map((d) => connectNode(address(d))))));
  }
  const expected = `tolva_nodes_connected ${counts.nodes}`;
  while (!(await (await fetch(`${cp.url}/metrics`)).text()).includes(expected)) await new Promise(setImmediate);
  const after = await rssKib(cp.child.pid);
  for (const n of nodes) n.terminate();
  console.log(`${counts.nodes} idle nodes: ${before} KiB -> ${after} KiB`);
  return (after - before) / counts.nodes;
}

const engine = await startEngine();
const limits = [
  "--register-per-minute",
  "1000000",
  "--requests-per-minute",
  "100000000",
  "--connections-per-address",
  "5000",
];
try {
  // One service on SQLite.
  const cp = await startService(limits);
  // The service logs a line per request; a bench run makes many thousands.
  cp.log.length = 0;
  try {
    const ratio = await relayRatio({ nodeUrl: cp.url, consumerUrl: cp.url, admin: cp.admin }, engine);
    const beats = await heartbeats([cp.url]);
    const kib = await memoryPerNode(cp, beats.devices);
    console.log(
      `relay_ratio=${ratio.toFixed(3)} heartbeats_per_s=${Math.round(beats.perSecond)} p99_ms=${beats.p99.toFixed(2)} kib_per_node=${kib.toFixed(1)}`,
    );
  } finally {
    await cp.stop();
  }
  // Two replicas on PostgreSQL and NATS: the node on one, its consumer on the other, and the
  // heartbeats to both in turn.
  const cluster = await startCluster({ replicas: 2, args: limits });
  const [a, b] = cluster.services;
  const quiet = setInterval(() => cluster.services.forEach((s) => (s.log.length = 0)), 1000);
  try {
    const ratio = await relayRatio({ nodeUrl: a.url, consumerUrl: b.url, admin: cluster.admin }, engine);
    // CPU time of the heartbeats, on the replicas and on the database's processes.
    const cpu = async () => [
      (await cpuMicros(a.child.pid)) + (await cpuMicros(b.child.pid)),
      await cluster.databaseCpuMicros(),
    ];
    const beats = await heartbeats([a.url, b.url], cpu);
    const kib = await memoryPerNode(a, beats.devices);
    console.log(
      `replicas=2 heartbeats_per_s=${Math.round(beats.perSecond)} relay_ratio=${ratio.toFixed(3)} p99_ms=${beats.p99.toFixed(2)} cpu_us_per_heartbeat=${(beats.cost[0] / beats.count).toFixed(0)} db_cpu_us_per_heartbeat=${(beats.cost[1] / beats.count).toFixed(0)} kib_per_node=${kib.toFixed(1)}`,
    );
  } finally {
    clearInterval(quiet);
    await cluster.stop();
  }
} finally {
  await engine.stop();
}
