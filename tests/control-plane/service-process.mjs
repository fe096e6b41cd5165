// Starts the real tolva-control-plane on a free loopback port with its own data directory, and
// offers what its tests and the end-to-end tests share: device keys that sign as the app does,
// the administration commands, and a node client on the real WebSocket.
import { spawn, execFile } from "node:child_process";
import { createPrivateKey, createPublicKey, randomBytes, sign } from "node:crypto";
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const repo = fileURLToPath(new URL("../..", import.meta.url));
const run = promisify(execFile);

/** The service's executable: TOLVA_CONTROL_PLANE_BINARY, else the one of the build in TOLVA_BUILD_DIR or build/. */
export const serviceBinary =
  process.env.TOLVA_CONTROL_PLANE_BINARY ??
  join(process.env.TOLVA_BUILD_DIR ?? join(repo, "build"), "src/control-plane/tolva-control-plane");

export const WebSocket = createRequire(join(repo, "ui/package.json"))("ws");

/**
 * Starts `serve` and resolves once it prints its address. `args` adds options (deadlines, rate
 * limits); `binary` names another executable; `database` a PostgreSQL URL to keep the data in,
 * for the service and its administration commands, instead of SQLite. Standard error (one line per request) is kept in
 * `log`, and `logged(pattern, times)` resolves with the times-th line that matches, once it comes.
 */
export async function startService(args = [], { binary = serviceBinary, database, env } = {}) {
  const data = await mkdtemp(join(tmpdir(), "tolva-cp-"));
  const store = database ? ["--database", database] : ["--data", data];
  const child = spawn(binary, ["serve", ...store, "--listen", "127.0.0.1:0", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  const log = [];
  const watchers = new Set();
  createInterface({ input: child.stderr }).on("line", (line) => {
    log.push(line);
    for (const watch of [...watchers]) watch(line);
  });
  // Resolves with the `times`-th line that matches `pattern`, once it has come.
  const logged = (pattern, times = 1) =>
    new Promise((resolve) => {
      const check = () => {
        const matching = log.filter((line) => pattern.test(line));
        if (matching.length < times) return false;
        watchers.delete(check);
        resolve(matching[times - 1]);
        return true;
      };
      if (!check()) watchers.add(check);
    });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const url = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => {
      const match = /^listening (http:\/\/\S+)$/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line: ${line}`));
    });
    exited.then(({ code }) => reject(new Error(`service exited with ${code}: ${log.join("\n")}`)));
  });
  return {
    url,
    data,
    child,
    log,
    logged,
    exited,
    /** Runs an administration command on the same data directory; resolves its stdout lines. */
    async admin(...words) {
      const { stdout } = await run(binary, [...words, ...store]);
      return stdout.trim().split("\n");
    },
    /** Stops the service; it must exit cleanly (a sanitizer's report makes the exit fail). */
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const { code, signal } = await exited;
      await rm(data, { recursive: true, force: true });
      if (code !== 0) throw new Error(`service exited with ${code ?? signal}:\n${log.slice(-40).join("\n")}`);
    },
  };
}

// PKCS #8 for an Ed25519 private key, up to its 32-byte seed.
const ED25519_PKCS8_HEAD = Buffer.from("302e020100300506032b657004220420", "hex");

/**
 * A device key pair that signs texts as the app does: Ed25519, unpadded base64url. The key is
 * made from a random seed rather than by generateKeyPairSync: Node 20 can deadlock when the
 * collector frees a key-generation job while that job's key is being exported, which hung the
 * load benchmark after some thousand devices.
 */
export function deviceKey() {
  const privateKey = createPrivateKey({
    key: Buffer.concat([ED25519_PKCS8_HEAD, randomBytes(32)]),
    format: "der",
    type: "pkcs8",
  });
  const spki = createPublicKey(privateKey).export({ format: "der", type: "spki" });
  return {
    publicKey: spki.subarray(spki.length - 32).toString("base64url"),
    sign: (text) => sign(null, Buffer.from(text, "utf8"), privateKey).toString("base64url"),
  };
}

export function capabilitiesText(caps) {
  const ordered = {};
  for (const key of ["chip", "memoryBytes", "gpu", "modelsCached", "region"]) {
    if (caps[key] !== undefined) ordered[key] = caps[key];
  }
  return JSON.stringify(ordered);
}

export const sharing = {
  shareCompute: true,
  onlyWhilePluggedIn: false,
  onlyWhileIdle: false,
  maxGpuPercent: 50,
  maxStorageBytes: 100_000_000_000,
  maxMonthlyBandwidthBytes: 100_000_000_000,
  paused: false,
};

export async function postJson(url, body, headers = {}) {
  const res = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/json", ...headers },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, json, text, headers: res.headers };
}

/** A registered device of the service at `url`: heartbeats and node connections, signed. */
export async function registerDevice(url, key = deviceKey()) {
  const reg = await postJson(`${url}/v1/devices/register`, {
    publicKey: key.publicKey,
    platform: "linux",
    role: "node",
    appVersion: "0.1.0",
  });
  if (typeof reg.json?.deviceId !== "string") throw new Error(`registration failed: ${reg.status} ${reg.text}`);
  const deviceId = reg.json.deviceId;
  // The service takes each purpose's timestamps strictly increasing; two requests made in the
  // same millisecond would make the second a replay.
  const last = { heartbeat: 0, node: 0 };
  const next = (purpose) => (last[purpose] = Math.max(Date.now(), last[purpose] + 1));
  return {
    deviceId,
    key,
    heartbeatBody({ timestamp = next("heartbeat"), models = ["qwen3-8b-q4"], contribution = sharing } = {}) {
      const capabilities = {
        chip: "Test CPU",
        memoryBytes: 17179869184,
        modelsCached: models,
      };
      const text = `tolva-heartbeat|${deviceId}|${timestamp}|${capabilitiesText(capabilities)}`;
      return {
        deviceId,
        timestamp,
        capabilities,
        contribution,
        signature: key.sign(text),
      };
    },
    heartbeat(options) {
      return postJson(`${url}/v1/devices/heartbeat`, this.heartbeatBody(options));
    },
    nodeAddress(ts = next("node"), signer = key) {
      const sig = encodeURIComponent(signer.sign(`tolva-node-ws|${deviceId}|${ts}`));
      return `${url.replace(/^http/, "ws")}/v1/node/ws?deviceId=${deviceId}&ts=${ts}&sig=${sig}`;
    },
  };
}

/**
 * Opens a node connection; `onJob(job, socket)` answers each job. Resolves the open socket, or
 * rejects with the HTTP status of a refused upgrade.
 */
export function connectNode(address, onJob = () => {}) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(address);
    socket.on("open", () => resolve(socket));
    socket.on("unexpected-response", (_req, res) =>
      reject(Object.assign(new Error("refused"), { status: res.statusCode })),
    );
    socket.on("error", reject);
    socket.on("message", (data) => {
      const message = JSON.parse(data.toString("utf8"));
      if (message.type === "job") onJob(message, socket);
    });
  });
}

export const answer = (socket, message) => socket.send(JSON.stringify(message));

/** Reads a server-sent event stream to its end: the data payloads in order. */
export async function readEvents(res) {
  const events = [];
  const decoder = new TextDecoder();
  let pending = "";
  for await (const piece of res.body) {
    pending += decoder.decode(piece, { stream: true });
    let cut;
    while ((cut = pending.indexOf("\n\n")) >= 0) {
      const block = pending.slice(0, cut);
      pending = pending.slice(cut + 2);
      const event = /^event: (.*)$/m.exec(block)?.[1] ?? "message";
      const data = block
        .split("\n")
        .filter((l) => l.startsWith("data: "))
        .map((l) => l.slice(6))
        .join("\n");
      events.push({ event, data });
    }
  }
  return events;
}
