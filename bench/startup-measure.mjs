// Measures, alternating the two programs for several rounds: the time from spawn to the page's
// first command (the program prints "first-command"), and the summed proportional set size of
// the program and all its descendants (the WebKit web and network processes) once idle.
// Prints each round, the medians and a last line "startup_ratio=… memory_ratio=…".
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as delay } from "node:timers/promises";
import { descendantsOf } from "../tests/e2e/process-tree.mjs";

const [tolva, baseline, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg ?? 7);
const IDLE_MS = 4000;
const FIRST_COMMAND_TIMEOUT_MS = 60000;

function tree(pid) {
  return [pid, ...descendantsOf(pid)];
}

// Proportional set size counts shared pages once across the tree; resident size as a fallback.
function memoryKb(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const pss = /^Pss:\s+(\d+) kB/m.exec(rollup);
    if (pss) return Number(pss[1]);
  } catch {}
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

async function measure(program, args, env) {
  const home = mkdtempSync(join(tmpdir(), "tolva-bench-"));
  const started = process.hrtime.bigint();
  const child = spawn(program, args, {
    env: { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache"), ...env },
    stdio: ["ignore", "pipe", "inherit"],
    detached: true,
  });
  try {
    const startupMs = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${program}: no first command`)), FIRST_COMMAND_TIMEOUT_MS);
      let seen = "";
      child.stdout.on("data", (chunk) => {
        seen += chunk;
        if (seen.includes("first-command\n")) {
          clearTimeout(timer);
          resolve(Number(process.hrtime.bigint() - started) / 1e6);
        }
      });
      child.on("exit", (code) => reject(new Error(`${program} exited with ${code}`)));
    });
    await delay(IDLE_MS);
    const pids = tree(child.pid);
    const kb = pids.reduce((sum, pid) => sum + memoryKb(pid), 0);
    return { startupMs, memoryMb: kb / 1024, processes: pids.length };
  } finally {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
    for (const pid of tree(child.pid)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
    await new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.on("exit", r)));
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const results = { tolva: [], baseline: [] };
// One warm-up each so the first round does not pay for cold disk caches.
await measure(baseline, [], {});
await measure(tolva, [], { TOLVA_REPORT_FIRST_COMMAND: "1" });
for (let round = 1; round <= rounds; round++) {
  const order = round % 2 ? ["baseline", "tolva"] : ["tolva", "baseline"];
  for (const which of order) {
    const r =
      which === "tolva"
        ? await measure(tolva, [], { TOLVA_REPORT_FIRST_COMMAND: "1" })
        : await measure(baseline, [], {});
    results[which].push(r);
    console.log(
      `round ${round} ${which.padEnd(8)} startup ${r.startupMs.toFixed(1)} ms  memory ${r.memoryMb.toFixed(1)} MB  (${r.processes} processes)`,
    );
  }
}

const stats = (which) => ({
  startup: median(results[which].map((r) => r.startupMs)),
  memory: median(results[which].map((r) => r.memoryMb)),
});
const t = stats("tolva");
const b = stats("baseline");
console.log(`median tolva    startup ${t.startup.toFixed(1)} ms  memory ${t.memory.toFixed(1)} MB`);
console.log(`median baseline startup ${b.startup.toFixed(1)} ms  memory ${b.memory.toFixed(1)} MB`);
console.log(`startup_ratio=${(t.startup / b.startup).toFixed(2)} memory_ratio=${(t.memory / b.memory).toFixed(2)}`);
