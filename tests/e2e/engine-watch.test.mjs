// The engine is watched: when its process ends, another program may take its port at once. The
// window must say so, and no prompt, system prompt or engine key may reach that program; "Try
// again" brings up a new engine of ours without a restart of the app.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { once } from "node:events";
import { after, before, describe, it } from "node:test";
import { rm } from "node:fs/promises";
import {
  acceptTerms,
  commandValue,
  launchTolva,
  makeHome,
  placeModels,
  shows,
  typePrompt,
  waitForText,
} from "./tolva-app.mjs";
import { waitForExit } from "./webdriver.mjs";

const enginePort = 8317;

/** The app's engine process: the stand-in server it started on the engine's port. */
function enginePid(app) {
  return app.driver.descendants().find((pid) => {
    try {
      const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      return (
        args.some((a) => a.endsWith("/llama-server")) &&
        args.includes(String(enginePort))
      );
    } catch {
      return false;
    }
  });
}

/** Another program on the engine's port that answers everything and keeps what it was sent. */
async function impostor() {
  const requests = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (piece) => (body += piece));
    req.on("end", () => {
      requests.push({
        method: req.method,
        url: req.url,
        authorization: req.headers.authorization,
        body,
      });
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ status: "ok" }));
    });
  });
  server.listen(enginePort, "127.0.0.1");
  await once(server, "listening");
  return {
    requests,
    close: () => new Promise((done) => server.close(done)),
  };
}

describe("the engine's process ends while the app runs", () => {
  let home;
  before(async () => {
    home = await makeHome();
    await placeModels(home);
  });
  after(async () => {
    await rm(home, { recursive: true, force: true });
  });

  it("shows the error, sends nothing to the port's new owner, and Try again starts a new engine", async () => {
    const app = await launchTolva({ home });
    let other;
    try {
      const { session } = app;
      await acceptTerms(session);
      await waitForText(session, ...shows.engineReady);
      await typePrompt(session, "first question");
      await waitForText(session, ".answer", "You said: first question");

      const pid = enginePid(app);
      assert.ok(pid, "the engine process was not found");
      process.kill(pid, "SIGKILL");
      await waitForExit([pid], 10000);
      // Taken as soon as it is free, before the window could have been told.
      other = await impostor();

      const shown = await waitForText(
        session,
        ".status-engine",
        "llama-server stopped unexpectedly",
      );
      assert.match(
        shown,
        /Engine error: llama-server stopped unexpectedly \(signal 9\)/,
      );
      const status = await commandValue(session, "engine_status");
      assert.equal(status.state, "error");
      assert.equal(status.baseUrl, undefined);
      assert.equal(status.apiKey, undefined);
      // Nothing can be sent while there is no engine of ours.
      assert.equal(
        await session.execute(
          `return document.querySelector("textarea").disabled;`,
        ),
        true,
      );

      // While the port is taken, a new start fails instead of taking that program for the engine.
      await (await session.find(".status-retry")).click();
      await waitForText(
        session,
        ".status-engine",
        "llama-server exited before it was ready",
      );
      const chats = other.requests.filter(
        (r) => r.url !== "/health" || r.authorization !== undefined,
      );
      assert.deepEqual(
        chats,
        [],
        "a request other than a bare health check reached the other program",
      );

      await other.close();
      other = undefined;
      await (await session.find(".status-retry")).click();
      await waitForText(session, ...shows.engineReady);
      await typePrompt(session, "second question");
      await waitForText(session, ".answer", "You said: second question");
    } finally {
      await other?.close();
      await app.quit();
    }
  });
});
