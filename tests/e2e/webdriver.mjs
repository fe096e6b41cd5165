// A small W3C WebDriver client for WebKitWebDriver, with a time-out on every request: a binary
// that never enables automation makes the new-session request hang otherwise.
import { spawn } from "node:child_process";
import { descendantsOf } from "./process-tree.mjs";
import { once } from "node:events";
import net from "node:net";
import { setTimeout as delay } from "node:timers/promises";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ""} ${value?.message ?? ""}`.trim());
    this.status = status;
    this.error = value?.error;
  }
}

/** A loopback port nobody listens on now. */
export async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

async function request(base, method, path, body, timeoutMs) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(method, path, response.status, { message: text });
  }
  if (!response.ok) throw new WebDriverError(method, path, response.status, json.value);
  return json.value;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Processes that outlive their parent are reparented and cannot be awaited; ask until they are gone,
// and kill what is left at the deadline.
export async function waitForExit(pids, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (pids.some(alive)) {
    if (Date.now() > deadline) {
      for (const pid of pids.filter(alive)) process.kill(pid, "SIGKILL");
      return;
    }
    await delay(20);
  }
}

/** A running WebKitWebDriver on a free loopback port. `env` is passed on to the browser it starts. */
export class Driver {
  static async start({ env = process.env, program = "WebKitWebDriver", readyTimeoutMs = 10000 } = {}) {
    const port = await freePort();
    const child = spawn(program, [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    const exited = once(child, "exit").then(([code]) => {
      throw new Error(`${program} exited with ${code}: ${driver.output()}`);
    });
    exited.catch(() => {});
    const deadline = Date.now() + readyTimeoutMs;
    // The driver says nothing when it is listening; ask until it answers.
    for (;;) {
      try {
        const status = await Promise.race([request(driver.base, "GET", "/status", undefined, 1000), exited]);
        if (status.ready) return driver;
      } catch (error) {
        if (child.exitCode !== null) throw error;
        if (Date.now() > deadline) {
          await driver.stop();
          throw new Error(`${program} did not become ready: ${error.message}`);
        }
      }
      await delay(25);
    }
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.log = [];
    child.stdout.on("data", (d) => this.log.push(d));
    child.stderr.on("data", (d) => this.log.push(d));
  }

  /** Everything the driver and the browser it started wrote. */
  output() {
    return Buffer.concat(this.log).toString();
  }

  async newSession(capabilities, timeoutMs = 30000) {
    const value = await request(this.base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } }, timeoutMs);
    return new Session(this.base, value.sessionId);
  }

  /** The process ids of everything the driver started (the browser and its helpers). */
  descendants() {
    return descendantsOf(this.child.pid);
  }

  /** Stops the driver and waits until the browser it started and that browser's helpers are gone. */
  async stop({ timeoutMs = 10000, also = [] } = {}) {
    const started = [...new Set([...also, ...this.descendants()])];
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const exited = once(this.child, "exit");
      this.child.kill("SIGTERM");
      await exited;
    }
    await waitForExit(started, timeoutMs);
  }
}

/** One automation session: the browser's window, driven over WebDriver. */
export class Session {
  constructor(base, id, timeoutMs = 30000) {
    this.base = base;
    this.id = id;
    this.timeoutMs = timeoutMs;
  }

  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body, this.timeoutMs);
  }

  /** Runs `script` (a function body) in the page with `args`; answers its return value. */
  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  /** Like execute, but the body receives a callback as its last argument and answers through it. */
  executeAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  async setScriptTimeout(ms) {
    await this.cmd("POST", "/timeouts", { script: ms });
  }

  url() {
    return this.cmd("GET", "/url");
  }

  title() {
    return this.cmd("GET", "/title");
  }

  windowRect() {
    return this.cmd("GET", "/window/rect");
  }

  async find(css) {
    const value = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return new Element(this, value[ELEMENT]);
  }

  screenshot() {
    return this.cmd("GET", "/screenshot").then((b64) => Buffer.from(b64, "base64"));
  }

  async close() {
    await this.cmd("DELETE", "");
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  text() {
    return this.session.cmd("GET", `/element/${this.id}/text`);
  }

  async click() {
    await this.session.cmd("POST", `/element/${this.id}/click`, {});
  }

  async type(text) {
    await this.session.cmd("POST", `/element/${this.id}/value`, { text });
  }
}
