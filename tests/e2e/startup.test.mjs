import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { binary } from "./tolva-app.mjs";

async function run(env) {
  const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d));
  const [code] = await once(child, "exit");
  return { code, stdout, stderr };
}

describe("start-up failures", () => {
  let home;
  before(async () => {
    home = await mkdtemp(join(tmpdir(), "tolva-startup-"));
    await writeFile(join(home, "file"), "x");
  });
  after(async () => {
    await rm(home, { recursive: true, force: true });
  });

  it("stops with the fatal message when the data directory cannot be created", async () => {
    const result = await run({ XDG_DATA_HOME: join(home, "file", "data"), XDG_CACHE_HOME: join(home, "cache") });
    assert.equal(result.code, 1);
    assert.equal(result.stderr, "create app data dir: Not a directory\n");
    assert.equal(result.stdout, "");
    assert.deepEqual(await readdir(home), ["file"]);
  });

  it("stops with the fatal message when there is no data directory at all", async () => {
    const result = await run({ XDG_DATA_HOME: "", HOME: "" });
    assert.equal(result.code, 1);
    assert.match(result.stderr, /^no app data dir: .+\n$/);
  });
});
