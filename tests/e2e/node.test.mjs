import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startControlPlane } from "../stand-ins/control-plane/server.mjs";
import {
  acceptTerms,
  changeSettings,
  commandValue,
  filesUnder,
  launchTolva,
  makeHome,
  placeModels,
  shownText,
  shows,
  typePrompt,
  waitForText,
} from "./tolva-app.mjs";

// A stranger's words: they must reach the engine and the answer, and nowhere else.
const prompt = "Zephyr quokka lanterns";

const utf8 = (text) => Buffer.byteLength(text, "utf8");

/** Everything the page keeps: its local storage and every record of every IndexedDB database, as text. */
function storedText(session) {
  return session.executeAsync(
    `const done = arguments[0];
     const result = (request) => new Promise((resolve, reject) => {
       request.onsuccess = () => resolve(request.result);
       request.onerror = () => reject(request.error);
     });
     (async () => {
       const parts = [JSON.stringify(Object.entries(localStorage))];
       for (const { name } of await indexedDB.databases()) {
         const db = await result(indexedDB.open(name));
         for (const store of db.objectStoreNames) {
           parts.push(JSON.stringify(await result(db.transaction(store).objectStore(store).getAll())));
         }
         db.close();
       }
       return parts.join("\\n");
     })().then(done, (error) => done("unreadable: " + error));`,
  );
}

/** The engine answers a job with its last message echoed, in word pieces. */
const jobOf = (modelId, content, maxTokens = 64) => ({ modelId, payload: { messages: [{ role: "user", content }], maxTokens } });

describe("the network node in the real app", () => {
  let home;
  let plane;
  before(async () => {
    home = await makeHome();
    // Without a script the engine answers "You said: {last user message}" in word pieces.
    await placeModels(home);
    plane = await startControlPlane({ port: 0 });
  });
  after(async () => {
    await plane?.close();
    await rm(home, { recursive: true, force: true });
  });

  it("connects signed, serves a job, counts it, refuses while paused and reconnects after a drop", { timeout: 120000 }, async () => {
    const app = await launchTolva({ env: { TOLVA_CONTROL_PLANE_URL: plane.url }, home });
    try {
      const { session } = app;
      await acceptTerms(session);
      await waitForText(session, ...shows.engineReady);

      // 1. The device registered and the node connected with a signature the control plane accepted.
      const [first] = await plane.node.accepted(1);
      const device = await commandValue(session, "get_device_info");
      assert.equal(device.registered, true);
      assert.equal(first.deviceId, device.deviceId);
      assert.ok(plane.state.devices.has(device.deviceId));

      // The owner's own conversation, stored in the page: what the storage check below must see.
      const ownPrompt = "Owner asks about tide tables";
      await typePrompt(session, ownPrompt);
      await waitForText(session, ".answer", `You said: ${ownPrompt}`);
      // Listed once its write has begun; a read that starts after it sees it.
      await waitForText(session, ".conversation-title", "tide tables");

      // The host of a test machine may look like a laptop on battery in use; only the pause matters here.
      await changeSettings(session, { shareCompute: true, paused: false, onlyWhilePluggedIn: false, onlyWhileIdle: false });
      const { modelId } = await commandValue(session, "engine_status");
      const before = (await commandValue(session, "usage_get")).bytesServed;

      // 2. A job comes back as chunks, then "done".
      const job = jobOf(modelId, prompt);
      const jobId = plane.node.dispatch(job, device.deviceId);
      const answers = await plane.node.answersOf(jobId);
      const chunks = answers.slice(0, -1);
      assert.ok(chunks.length > 1);
      assert.ok(chunks.every((a) => a.type === "chunk" && a.jobId === jobId));
      const answer = chunks.map((a) => a.delta).join("");
      assert.equal(answer, `You said: ${prompt}`);
      assert.deepEqual(answers.at(-1), {
        type: "done",
        jobId,
        usage: { inputTokens: Math.ceil(prompt.length / 4), outputTokens: chunks.length },
      });

      // 3. The month's count holds the job's bytes: its message and every answer, as on the wire.
      const wire = plane.node.wireOf(jobId);
      assert.ok(wire.fromNode > utf8(answer));
      const usage = await commandValue(session, "usage_get");
      assert.equal(usage.bytesServed - before, wire.toNode + wire.fromNode);

      // The stranger's words were neither shown nor kept, while the owner's own were.
      assert.ok(!(await shownText(session)).includes(prompt));
      const stored = await storedText(session);
      assert.ok(stored.includes(ownPrompt), stored.slice(0, 300));
      assert.ok(!stored.includes(prompt));
      for (const file of await filesUnder(app.dataDir)) {
        if (file.includes(`${join(app.dataDir, "models")}/`) || file.includes(`${join(app.dataDir, "engine")}/`)) continue;
        assert.ok(!(await readFile(file, "utf8")).includes(prompt), `${file} holds the job's text`);
      }

      // A job too large to read is answered by its id, and nothing is counted.
      const bigId = "job-too-large-1";
      plane.node.dispatch(undefined, device.deviceId, JSON.stringify({ type: "job", jobId: bigId, modelId, pad: "x".repeat(2 << 20) }));
      assert.deepEqual(await plane.node.answersOf(bigId), [{ type: "error", jobId: bigId, message: "job too large" }]);

      // 4. The owner pauses, and the socket drops. It is reopened with a fresh timestamp and
      // signature, and the next job is refused and counts nothing. The owner's limits are read at
      // most once a second: the pause holds from the first read after it, here on the new socket.
      await changeSettings(session, { paused: true });
      assert.equal(plane.node.drop(device.deviceId), 1);
      const [, second] = await plane.node.accepted(2);
      assert.equal(second.deviceId, device.deviceId);
      assert.ok(Number(second.ts) >= Number(first.ts) + 5000, `reconnected ${second.ts - first.ts} ms later`);
      assert.notEqual(second.sig, first.sig);
      const refusedId = plane.node.dispatch(job, device.deviceId);
      assert.deepEqual(await plane.node.answersOf(refusedId), [
        { type: "error", jobId: refusedId, message: "node is not accepting work" },
      ]);
      assert.equal((await commandValue(session, "usage_get")).bytesServed, usage.bytesServed);
    } finally {
      await app.quit();
    }
  });

  it("keeps to the owner's byte limit and a slot for the owner under 40 jobs at once", { timeout: 120000 }, async (t) => {
    const full = await makeHome();
    await placeModels(full);
    const connected = plane.node.node.connections.filter((c) => c.outcome === "accepted").length;
    // Answers come a piece every 50 ms, so jobs are still running while the next ones arrive.
    const app = await launchTolva({ env: { TOLVA_CONTROL_PLANE_URL: plane.url, LLAMA_STAND_IN_PIECE_MS: "50" }, home: full });
    try {
      const { session } = app;
      await acceptTerms(session);
      await waitForText(session, ...shows.engineReady);
      await plane.node.accepted(connected + 1);
      const device = await commandValue(session, "get_device_info");
      const limit = 1000;
      await changeSettings(session, {
        shareCompute: true,
        paused: false,
        onlyWhilePluggedIn: false,
        onlyWhileIdle: false,
        maxMonthlyBandwidthBytes: limit,
      });
      const { modelId } = await commandValue(session, "engine_status");
      const outcome = (answers) => (answers.at(-1).type === "done" ? "done" : answers.at(-1).message);

      // 1. Forty jobs at once against a fresh month of 1,000 bytes. The engine has 4 slots: 3 jobs
      // run, the rest are busy, and the month's budget stops the running ones in mid-answer.
      const ids = Array.from({ length: 40 }, (_, i) => plane.node.dispatch(jobOf(modelId, `Job ${i} wants a short answer`), device.deviceId));
      const answers = await Promise.all(ids.map((id) => plane.node.answersOf(id)));
      const outcomes = answers.map(outcome);
      assert.equal(outcomes.filter((o) => o === "node busy").length, 37, outcomes.join(", "));
      const ran = answers.filter((a) => outcome(a) !== "node busy");
      assert.ok(ran.every((a) => ["done", "monthly bandwidth limit reached"].includes(outcome(a))), outcomes.join(", "));
      assert.ok(ran.some((a) => outcome(a) === "monthly bandwidth limit reached" && a.length > 1), "no job was stopped in mid-answer");
      // What the jobs moved on the wire, less the closing refusals, is what was counted, and it
      // passes the limit by one answer piece at most.
      const size = (answer) => utf8(JSON.stringify(answer));
      const piece = Math.max(...ran.flat().filter((a) => a.type === "chunk").map(size));
      const moved = ran
        .map((a, i) => {
          const { toNode, fromNode } = plane.node.wireOf(a[0].jobId);
          return toNode + fromNode - (outcome(ran[i]) === "done" ? 0 : size(a.at(-1)));
        })
        .reduce((sum, bytes) => sum + bytes, 0);
      const { bytesServed } = await commandValue(session, "usage_get");
      assert.equal(bytesServed, moved);
      assert.ok(bytesServed <= limit + piece, `${bytesServed} bytes served against a limit of ${limit}`);
      t.diagnostic(`${bytesServed} bytes served against a limit of ${limit}; the largest piece took ${piece}`);

      // 2. With room in the month, the node is filled with long jobs, and the owner's own prompt is
      // answered while they run. A fresh connection makes the node read the new limit.
      await changeSettings(session, { maxMonthlyBandwidthBytes: 1e12 });
      plane.node.drop(device.deviceId);
      await plane.node.accepted(connected + 2);
      const long = Array.from({ length: 300 }, (_, i) => `w${i}`).join(" ");
      const fullIds = Array.from({ length: 40 }, () => plane.node.dispatch(jobOf(modelId, long, 1024), device.deviceId));
      const streaming = () => fullIds.filter((id) => plane.node.node.answers.get(id)?.some((a) => a.type === "chunk"));
      await plane.node.until(() => (streaming().length >= 3 ? true : null));
      const busy = await Promise.all(fullIds.filter((id) => !streaming().includes(id)).map((id) => plane.node.answersOf(id)));
      assert.deepEqual([...new Set(busy.map(outcome))], ["node busy"]);
      assert.equal(busy.length, 37);

      const ownPrompt = "Owner checks the weather";
      await typePrompt(session, ownPrompt);
      await waitForText(session, ".answer", `You said: ${ownPrompt}`);
      const running = streaming().filter((id) => !plane.node.node.answers.get(id).some((a) => a.type !== "chunk"));
      assert.equal(running.length, 3, "the jobs ended before the owner's answer came");
    } finally {
      await app.quit();
      await rm(full, { recursive: true, force: true });
    }
  });
});
