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
  waitForText,
} from "./tolva-app.mjs";

// A stranger's words: they must reach the engine and the answer, and nowhere else.
const prompt = "Zephyr quokka lanterns";

const utf8 = (text) => Buffer.byteLength(text, "utf8");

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

      // The host of a test machine may look like a laptop on battery in use; only the pause matters here.
      await changeSettings(session, { shareCompute: true, paused: false, onlyWhilePluggedIn: false, onlyWhileIdle: false });
      const { modelId } = await commandValue(session, "engine_status");
      const before = (await commandValue(session, "usage_get")).bytesServed;

      // 2. A job comes back as chunks, then "done".
      const job = { modelId, payload: { messages: [{ role: "user", content: prompt }], maxTokens: 64 } };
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

      // 3. The month's count holds the job's bytes: its input and every piece sent.
      const usage = await commandValue(session, "usage_get");
      assert.equal(usage.bytesServed - before, utf8(prompt) + utf8(answer));

      // The stranger's words were neither shown nor kept.
      assert.ok(!(await shownText(session)).includes(prompt));
      assert.ok(!(await session.execute("return JSON.stringify(Object.entries(localStorage));")).includes(prompt));
      for (const file of await filesUnder(app.dataDir)) {
        if (file.includes(`${join(app.dataDir, "models")}/`) || file.includes(`${join(app.dataDir, "engine")}/`)) continue;
        assert.ok(!(await readFile(file, "utf8")).includes(prompt), `${file} holds the job's text`);
      }

      // 4. Paused, the next job is refused and nothing is counted.
      await changeSettings(session, { paused: true });
      const refusedId = plane.node.dispatch(job, device.deviceId);
      assert.deepEqual(await plane.node.answersOf(refusedId), [
        { type: "error", jobId: refusedId, message: "node is not accepting work" },
      ]);
      assert.equal((await commandValue(session, "usage_get")).bytesServed, usage.bytesServed);

      // 5. A dropped socket is reopened with a fresh timestamp and signature.
      assert.equal(plane.node.drop(device.deviceId), 1);
      const [, second] = await plane.node.accepted(2);
      assert.equal(second.deviceId, device.deviceId);
      assert.ok(Number(second.ts) >= Number(first.ts) + 5000, `reconnected ${second.ts - first.ts} ms later`);
      assert.notEqual(second.sig, first.sig);
    } finally {
      await app.quit();
    }
  });
});
