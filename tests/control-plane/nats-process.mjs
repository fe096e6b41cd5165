// Starts a real nats-server on a free loopback port for the tests of replicas that route through
// it, and stops it afterwards. The server asks for a token made for this run, which the address
// carries, so no other process on the machine can publish into the test's subjects.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, rm } from "node:fs/promises";
import { join } from "node:path";
import { createInterface } from "node:readline";

/** The server's executable: TOLVA_NATS_SERVER, else nats-server from Debian's package. */
export const natsBinary = process.env.TOLVA_NATS_SERVER ?? "/usr/sbin/nats-server";

/**
 * Starts nats-server with its log in `dir` and resolves once it accepts clients: `url` is
 * nats://TOKEN@127.0.0.1:PORT, `stop()` ends the server and waits for its exit.
 */
export async function startNats({ dir }) {
  const folder = join(dir, "nats");
  await mkdir(folder, { recursive: true });
  const token = randomBytes(18).toString("hex");
  // -p -1 takes a free port, which the server names in its log.
  const child = spawn(natsBinary, ["-a", "127.0.0.1", "-p", "-1", "--auth", token, "-n", "tolva-test"], {
    cwd: folder,
    stdio: ["ignore", "ignore", "pipe"],
  });
  const log = [];
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stderr }).on("line", (line) => {
      log.push(line);
      const match = /Listening for client connections on 127\.0\.0\.1:(\d+)/.exec(line);
      if (match) resolve(Number(match[1]));
    });
    child.once("error", reject);
    exited.then(({ code, signal }) =>
      reject(new Error(`nats-server exited with ${code ?? signal}:\n${log.join("\n")}`)),
    );
  });
  return {
    url: `nats://${token}@127.0.0.1:${port}`,
    port,
    log,
    /** Ends the server; resolves once it has exited. */
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
      await rm(folder, { recursive: true, force: true });
    },
  };
}
