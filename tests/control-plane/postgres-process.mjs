// A real PostgreSQL server for the tests: a temporary cluster made by initdb under the test's
// own folder, listening on a loopback port only, with a random password. PostgreSQL will not
// run as root, so under root (as in CI) the cluster belongs to, and runs as, the unprivileged
// `postgres` user that Debian's package creates.
import { execFile, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { chmod, chown, mkdir, stat, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { dirname, join, resolve as absolute } from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";

const run = promisify(execFile);
const USER = "tolva";

/** Where Debian keeps the server's programs: the newest version installed, or PATH. */
async function binDir() {
  try {
    const { stdout } = await run("pg_config", ["--bindir"]);
    return stdout.trim();
  } catch {
    const { stdout } = await run("bash", ["-c", "ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1"]);
    return stdout.trim();
  }
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve, reject) => server.listen(0, "127.0.0.1", resolve).once("error", reject));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function unprivileged() {
  if (process.getuid?.() !== 0) return null;
  const ids = async (flag) => Number((await run("id", [flag, "postgres"])).stdout.trim());
  return { uid: await ids("-u"), gid: await ids("-g") };
}

/**
 * Makes a cluster in `dir`/postgres and starts it. Resolves { url, stop(), restart(whileDown),
 * createDatabase(name) }: `url` is a postgresql:// URL of the database "tolva"; `restart` stops
 * the server (fast shutdown: open connections are cut), awaits `whileDown()` when given, and
 * starts it again on the same port; `createDatabase` makes another database and resolves its
 * URL. The caller removes `dir`.
 */
export async function startPostgres({ dir }) {
  const bin = await binDir();
  const owner = await unprivileged();
  const root = join(dir, "postgres");
  const data = join(root, "data");
  await mkdir(root, { recursive: true });
  const password = randomBytes(18).toString("base64url");
  const pwfile = join(root, "password");
  await writeFile(pwfile, password, { mode: 0o600 });
  if (owner) {
    // The postgres user must reach the cluster's folder through the test's own and the folders
    // above it (mkdtemp makes them private): each gets the search bit, never the read bit.
    for (let at = absolute(dir); ; at = dirname(at)) {
      const { mode, uid } = await stat(at);
      if (uid === process.getuid() && !(mode & 0o001)) await chmod(at, (mode & 0o7777) | 0o011);
      if (dirname(at) === at) break;
    }
    await chown(root, owner.uid, owner.gid);
    await chown(pwfile, owner.uid, owner.gid);
  }
  const asOwner = owner ? { uid: owner.uid, gid: owner.gid } : {};
  await run(
    join(bin, "initdb"),
    [
      "-D",
      data,
      "-U",
      USER,
      `--pwfile=${pwfile}`,
      "--auth=scram-sha-256",
      "-E",
      "UTF8",
      "--locale=C.UTF-8",
      "--no-sync",
    ],
    { ...asOwner, cwd: root },
  );

  let port = await freePort();
  let child = null;
  let exited = null;
  const log = [];

  const start = async () => {
    child = spawn(
      join(bin, "postgres"),
      [
        "-D",
        data,
        "-p",
        String(port),
        "-c",
        "listen_addresses=127.0.0.1",
        "-c",
        "unix_socket_directories=",
        // A test cluster is thrown away: durability buys nothing here.
        "-c",
        "fsync=off",
        "-c",
        "synchronous_commit=off",
        "-c",
        "full_page_writes=off",
        "-c",
        "max_connections=200",
      ],
      { ...asOwner, cwd: root, stdio: ["ignore", "ignore", "pipe"] },
    );
    const self = child;
    exited = new Promise((resolve) => self.once("exit", (code, signal) => resolve({ code, signal })));
    await new Promise((resolve, reject) => {
      createInterface({ input: self.stderr }).on("line", (line) => {
        log.push(line);
        if (/database system is ready to accept connections/.test(line)) resolve();
      });
      exited.then(({ code, signal }) =>
        reject(new Error(`postgres exited with ${code ?? signal}:\n${log.slice(-20).join("\n")}`)),
      );
    });
  };

  const halt = async () => {
    if (!child) return;
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGINT");
    await exited;
    child = null;
  };

  // The free port may be taken between the probe and the server's bind: then another one.
  for (let attempt = 1; ; attempt++) {
    try {
      await start();
      break;
    } catch (error) {
      if (attempt === 3 || !log.some((line) => /could not bind|already in use/i.test(line))) throw error;
      child = null;
      log.length = 0;
      port = await freePort();
    }
  }
  const address = (db) => `postgresql://${USER}:${password}@127.0.0.1:${port}/${db}`;
  await psql("postgres", `CREATE DATABASE ${USER}`);

  async function psql(db, sql) {
    await run(join(bin, "psql"), ["-v", "ON_ERROR_STOP=1", "-qAt", "-d", address(db), "-c", sql]);
  }

  return {
    url: address(USER),
    port,
    log,
    async stop() {
      await halt();
    },
    async restart(whileDown) {
      await halt();
      if (whileDown) await whileDown();
      await start();
    },
    /** Makes database `name` (letters, digits and _ only) and resolves its URL. */
    async createDatabase(name) {
      if (!/^[a-z_][a-z0-9_]*$/.test(name)) throw new Error(`bad database name ${name}`);
      await psql(USER, `CREATE DATABASE ${name}`);
      return address(name);
    },
    /** Runs `sql` on database `db` through psql. */
    psql,
  };
}
