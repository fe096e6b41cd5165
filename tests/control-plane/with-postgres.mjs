// Runs a command beside a temporary PostgreSQL server (see postgres-process.mjs), with the
// server's URL in TOLVA_TEST_POSTGRES_URL, and exits with the command's status.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startPostgres } from "./postgres-process.mjs";

const [command, ...args] = process.argv.slice(2);
if (!command) {
  console.error("usage: with-postgres.mjs COMMAND [ARGS...]");
  process.exit(2);
}
const dir = await mkdtemp(join(tmpdir(), "tolva-pg-"));
let status = 1;
try {
  const pg = await startPostgres({ dir });
  try {
    const child = spawn(command, args, {
      stdio: "inherit",
      env: { ...process.env, TOLVA_TEST_POSTGRES_URL: pg.url },
    });
    status = await new Promise((resolve) => child.once("exit", (code, signal) => resolve(code ?? (signal ? 128 : 1))));
  } finally {
    await pg.stop();
  }
} finally {
  await rm(dir, { recursive: true, force: true });
}
process.exit(status);
