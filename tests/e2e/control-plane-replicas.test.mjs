// The real app as a node of two replicas of the real control plane on one PostgreSQL database,
// routed through a real nats-server. The app reaches the service at one address, a forwarding
// proxy in front of both replicas standing in for the user's reverse proxy; a consumer asks
// replica B while the app's node connection lives on replica A. Killing A in mid-answer ends the
// consumer's stream with an error event, and the app, connecting again, lands on B and serves
// the next job there.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { startNats } from "../control-plane/nats-process.mjs";
import { startPostgres } from "../control-plane/postgres-process.mjs";
import { readEvents, startService } from "../control-plane/service-process.mjs";
import {
  acceptTerms,
  commandValue,
  controlPlaneBinary,
  launchTolva,
  makeHome,
  placeModels,
  shareFromTheStart,
  shows,
  waitForText,
} from "./tolva-app.mjs";

const run = promisify(execFile);

/**
 * A TCP forwarder on a loopback port: each connection goes to the first of `upstreams()` (ports)
 * that accepts it, as a reverse proxy passes over a backend that is down.
 */
async function forwardingProxy(upstreams) {
  const open = new Set();
  const server = createServer((client) => {
    open.add(client);
    client.once("close", () => open.delete(client));
    client.on("error", () => {});
    client.pause();
    const attempt = (ports) => {
      if (!ports.length) return client.destroy();
      const upstream = connect(ports[0], "127.0.0.1");
      let joined = false;
      upstream.once("connect", () => {
        joined = true;
        open.add(upstream);
        client.pipe(upstream);
        upstream.pipe(client);
        client.resume();
      });
      upstream.on("error", () => {
        if (!joined) attempt(ports.slice(1));
      });
      upstream.once("close", () => {
        open.delete(upstream);
        if (joined) client.destroy();
      });
      client.once("close", () => upstream.destroy());
    };
    attempt(upstreams());
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    async close() {
      for (const socket of open) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

const portOf = (url) => Number(new URL(url).port);

describe("the app as a node of two replicas behind one address", () => {
  let home;
  let dir;
  let pg;
  let nats;
  let a;
  let b;
  let proxy;
  let release;
  const storage = () => ["--database", pg.url];
  const admin = async (...words) => (await run(controlPlaneBinary, [...words, ...storage()])).stdout.trim().split("\n");
  const replica = (id) =>
    startService([...storage(), "--nats", nats.url, "--replica-id", id], { binary: controlPlaneBinary });

  before(async () => {
    dir = await mkdtemp(join(tmpdir(), "tolva-e2e-replicas-"));
    release = join(dir, "release-the-answer");
    home = await makeHome();
    // The answer to "Hold on" stops after its first two pieces until the test lets it go on.
    await placeModels(home, [
      { when: "Hold on", content: "Lanterns one two three four five six", holdUntil: { after: 2, path: release } },
    ]);
    await shareFromTheStart(home);
    pg = await startPostgres({ dir });
    nats = await startNats({ dir });
    a = await replica("a");
    b = await replica("b");
    // While A lives every connection goes to it; once it is gone, to B.
    proxy = await forwardingProxy(() =>
      [a, b].filter((s) => s.child.exitCode === null && s.child.signalCode === null).map((s) => portOf(s.url)),
    );
  });
  after(async () => {
    await writeFile(release, "").catch(() => {});
    await proxy?.close();
    await b?.stop();
    if (a && a.child.exitCode === null && a.child.signalCode === null) await a.stop();
    await nats?.stop();
    await pg?.stop();
    for (const d of [home, dir]) if (d) await rm(d, { recursive: true, force: true });
  });

  it("streams a consumer's answer across replicas and moves to B when A is killed", { timeout: 180000 }, async () => {
    const app = await launchTolva({ env: { TOLVA_CONTROL_PLANE_URL: proxy.url }, home });
    try {
      const { session } = app;
      await acceptTerms(session);
      await waitForText(session, ...shows.engineReady);
      const device = await commandValue(session, "get_device_info");
      await a.logged(new RegExp(`node connected device=${device.deviceId}$`));
      const [key] = await admin("keys", "create", "--account", device.deviceId);
      const { modelId } = await commandValue(session, "engine_status");
      const ask = (content) =>
        fetch(`${b.url}/v1/chat/completions`, {
          method: "POST",
          headers: { "content-type": "application/json", authorization: `Bearer ${key}` },
          body: JSON.stringify({ model: modelId, stream: true, messages: [{ role: "user", content }] }),
        });
      const pieces = (events) =>
        events
          .filter((e) => e.event === "message" && e.data !== "[DONE]")
          .map((e) => JSON.parse(e.data).choices[0].delta.content)
          .filter((p) => p !== undefined);
      // B hears of A's node within an announcement.
      await b.logged(/replica a joined/);
      for (;;) {
        const listed = await (
          await fetch(`${b.url}/v1/models`, { headers: { authorization: `Bearer ${key}` } })
        ).json();
        if (listed.data.some((m) => m.id === modelId)) break;
        await new Promise((resolve) => setImmediate(resolve));
      }

      // 1. The consumer at B gets the app's streamed answer, served through A.
      const first = await readEvents(await ask("Count the lanterns"));
      assert.equal(first.at(-1).data, "[DONE]");
      assert.ok(pieces(first).length > 1);
      assert.equal(pieces(first).join(""), "You said: Count the lanterns");
      await a.logged(new RegExp(` job job_[0-9a-f]+ model ${modelId} node ${device.deviceId} done `));

      // 2. A is killed while the answer is half sent: the consumer gets an error event.
      const held = await ask("Hold on");
      assert.equal(held.status, 200);
      const reader = held.body.getReader();
      const decoder = new TextDecoder();
      let seen = "";
      while (!seen.includes("\n\n")) seen += decoder.decode((await reader.read()).value, { stream: true });
      a.child.kill("SIGKILL");
      await a.exited;
      await rm(a.data, { recursive: true, force: true });
      for (let r = await reader.read(); !r.done; r = await reader.read())
        seen += decoder.decode(r.value, { stream: true });
      const blocks = seen.split("\n\n").filter(Boolean);
      assert.match(blocks[0], /"content":"Lan/);
      assert.match(blocks.at(-1), /^event: error\ndata: /);
      assert.equal(JSON.parse(blocks.at(-1).split("data: ")[1]).error.message, "the node serving this job was lost");
      assert.ok(!blocks.includes("data: [DONE]"));

      // 3. The app connects again, through the same address, to B, and serves the next job there.
      await b.logged(new RegExp(`node connected device=${device.deviceId}$`));
      const next = await readEvents(await ask("Count the lanterns again"));
      assert.equal(next.at(-1).data, "[DONE]");
      assert.equal(pieces(next).join(""), "You said: Count the lanterns again");
      await b.logged(new RegExp(` job job_[0-9a-f]+ model ${modelId} node ${device.deviceId} done `));
    } finally {
      await app.close();
    }
  });
});
