import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { realpathSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import {
  binary,
  commandValue,
  dataDirOf,
  launchTolva,
  makeHome,
} from "./tolva-app.mjs";
import { descendantsOf } from "./process-tree.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));
const fakeConnector = join(
  repo,
  "tests/connectors/fake-connectors/fake-connector.mjs",
);
const GiB = 1024 ** 3;

/** The most memory each process of the app's tree held, summed: the back end, its page and its connectors. */
async function peakMemoryOfTree(pid) {
  let total = 0;
  for (const p of [pid, ...descendantsOf(pid)]) {
    try {
      const status = await readFile(`/proc/${p}/status`, "utf8");
      const peak = /^VmHWM:\s+(\d+) kB/m.exec(status);
      if (peak) total += Number(peak[1]) * 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

describe("connectors that answer too much in the real app", () => {
  let home;
  let app;
  before(async () => {
    home = await makeHome();
    const dataDir = dataDirOf(home);
    await mkdir(dataDir, { recursive: true });
    const fake = (env) => ({
      command: process.execPath,
      args: [fakeConnector],
      env,
    });
    await writeFile(
      join(dataDir, "mcp.json"),
      JSON.stringify({
        mcpServers: {
          "a-wide": fake({ FAKE_MANY_TOOLS: "1000000" }),
          fine: fake({}),
        },
      }),
    );
    app = await launchTolva({ home });
  });
  after(async () => {
    await app?.close();
    if (home) await rm(home, { recursive: true, force: true });
  });

  it("a connector that lists a million tools: the app stays under 1 GiB, and a healthy connector answers", async (t) => {
    const tools = await commandValue(app.session, "mcp_list_tools");
    assert.deepEqual(
      tools.map((t) => `${t.server}/${t.name}`),
      ["fine/echo", "fine/bare"],
    );
    // The page lists the tools by itself at start too; both listings have ended here.
    const echoed = await commandValue(app.session, "mcp_call_tool", {
      server: "fine",
      name: "echo",
      args: { n: 7 },
    });
    assert.equal(echoed, '{"n":7}');

    const program = realpathSync(binary);
    const pid = app.driver.descendants().find((p) => {
      try {
        return readlinkSync(`/proc/${p}/exe`) === program;
      } catch {
        return false;
      }
    });
    assert.ok(pid, "the app's process was not found");
    const peak = await peakMemoryOfTree(pid);
    t.diagnostic(
      `peak memory of the app's processes: ${(peak / 2 ** 20).toFixed(0)} MiB`,
    );
    assert.ok(
      peak < GiB,
      `the app's processes peaked at ${(peak / 2 ** 20).toFixed(0)} MiB`,
    );
  });
});
