// Starts tolva-control-plane as the benchmarks run it: `replicas` services on one database,
// routed through NATS when there are two or more, each on its own loopback port.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { serviceBinary, startService } from "../tests/control-plane/service-process.mjs";

const run = promisify(execFile);

/** Resident and peak memory of a process, in KiB. */
export async function memoryKib(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return { rss: Number(/VmRSS:\s+(\d+)/.exec(status)[1]), peak: Number(/VmHWM:\s+(\d+)/.exec(status)[1]) };
}

const ticksPerSecond = 100;

/**
 * User and system CPU time a process has used, in microseconds; with `children`, also that of
 * the children it has waited for.
 */
export async function cpuMicros(pid, { children = false } = {}) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8");
  // The fields after the command's name, which sits in parentheses and may hold spaces.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const own = Number(fields[11]) + Number(fields[12]);
  const waited = children ? Number(fields[13]) + Number(fields[14]) : 0;
  return ((own + waited) * 1e6) / ticksPerSecond;
}

// The process whose command line holds every word of `words`: the database's server.
async function processWith(words) {
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const line = await readFile(`/proc/${entry}/cmdline`, "utf8").catch(() => "");
    const argv = line.split("\0");
    if (words.every((w) => argv.includes(w))) return Number(entry);
  }
  throw new Error(`no process runs with ${words.join(" ")}`);
}

// The processes whose parent is `pid`: a PostgreSQL server's backends.
async function childrenOf(pid) {
  const tree = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) tree.push(Number(entry));
    } catch {
      // The process ended between the listing and the read.
    }
  }
  return tree;
}

/**
 * `replicas` services; `args` adds options to each. With one replica and `sqlite` set, the
 * service keeps its default SQLite file and no NATS is started.
 */
export async function startCluster({ replicas = 2, args = [], sqlite = false } = {}) {
  const dir = await mkdtemp(join(tmpdir(), "tolva-cp-cluster-"));
  const stops = [];
  try {
    let shared = [];
    let database;
    if (!sqlite) {
      const { startPostgres } = await import("../tests/control-plane/postgres-process.mjs");
      database = await startPostgres({ dir: join(dir, "pg") });
      stops.push(() => database.stop());
      shared.push("--database", database.url);
      if (replicas > 1) {
        const { startNats } = await import("../tests/control-plane/nats-process.mjs");
        const nats = await startNats({ dir: join(dir, "nats") });
        stops.push(() => nats.stop());
        shared.push("--nats", nats.url);
      }
    }
    const services = [];
    for (let i = 0; i < replicas; i++) {
      const service = await startService([...shared, ...args]);
      stops.push(() => service.stop());
      services.push(service);
    }
    const storage = sqlite ? ["--data", services[0].data] : ["--database", database.url];
    return {
      services,
      /** Runs an administration command on the cluster's storage; resolves its stdout lines. */
      async admin(...words) {
        const { stdout } = await run(serviceBinary, [...words, ...storage]);
        return stdout.trim().split("\n");
      },
      /** CPU time the database's processes have used, in microseconds (0 on SQLite). */
      async databaseCpuMicros() {
        if (sqlite) return 0;
        const server = await processWith(["-D", join(dir, "pg", "postgres", "data")]);
        let total = await cpuMicros(server, { children: true });
        for (const pid of await childrenOf(server)) {
          try {
            total += await cpuMicros(pid);
          } catch {
            // A backend that ended is no longer counted; its time is lost to both readings.
          }
        }
        return total;
      },
      async stop() {
        const errors = [];
        for (const stop of stops.reverse()) await stop().catch((e) => errors.push(e));
        await rm(dir, { recursive: true, force: true });
        if (errors.length) throw errors[0];
      },
    };
  } catch (error) {
    for (const stop of stops.reverse()) await stop().catch(() => {});
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
}
