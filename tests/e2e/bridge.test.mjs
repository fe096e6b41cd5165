import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { callCommand, launchTolva, waitForText } from "./tolva-app.mjs";

describe("the real window and its command bridge", () => {
  let app;
  before(async () => {
    app = await launchTolva({ env: { TOLVA_CONTROL_PLANE_URL: "http://127.0.0.1:9/control" } });
  });
  after(async () => {
    await app?.close();
  });

  it("opens window main with the embedded page", async () => {
    assert.equal(await app.session.title(), "Tolva");
    assert.equal(await app.session.url(), "tolva://app/index.html");
    const rect = await app.session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1100, 760]);
    const png = await app.session.screenshot();
    assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47]);
  });

  it("the page's sync commands reach the back end and come back", async () => {
    // The placeholder page asks engine_status and terms_accepted through the real bridge.
    assert.equal(await waitForText(app.session, "[data-testid=engine-state]", "stopped"), "stopped");
    assert.equal(await waitForText(app.session, "[data-testid=terms-state]", "not accepted"), "not accepted");

    await (await app.session.find("[data-testid=accept-terms]")).click();

    assert.equal(await waitForText(app.session, "[data-testid=terms-state]", "accepted"), "accepted");
    assert.equal(await readFile(join(app.dataDir, "terms-accepted"), "utf8"), "1");
    assert.deepEqual(await callCommand(app.session, "engine_status"), { ok: true, value: { state: "stopped" } });
    assert.deepEqual(await callCommand(app.session, "get_control_plane_url"), {
      ok: true,
      value: "http://127.0.0.1:9/control",
    });
  });

  it("rejects an unknown command and bad arguments with the bridge's errors", async () => {
    const cases = [
      ["no_such_command", {}, "command no_such_command not found"],
      ["automation_release", {}, "command automation_release missing required key token"],
      ["automation_release", { token: 5 }, /^invalid args `token` for command `automation_release`: ./],
    ];
    for (const [command, args, expected] of cases) {
      const answer = await callCommand(app.session, command, args);
      assert.equal(answer.ok, false, `${command} should fail`);
      if (expected instanceof RegExp) assert.match(answer.error, expected);
      else assert.equal(answer.error, expected);
    }
  });

  it("answers an async command later, from another thread, while sync commands go on", async () => {
    const trace = await app.session.executeAsync(`
      const done = arguments[0];
      const post = (command, args = {}) =>
        window.webkit.messageHandlers.tolva.postMessage(JSON.stringify({ command, args }));
      const trace = [];
      const held = post("automation_hold", { token: "t1" }).then((r) => trace.push("held:" + r));
      (async () => {
        trace.push("status:" + (await post("engine_status")));
        trace.push("release:" + (await post("automation_release", { token: "t1", value: [1, "two"] })));
        await held;
        done(trace);
      })().catch((e) => done(["failed:" + e]));
    `);
    assert.deepEqual(trace, [
      'status:{"state":"stopped"}',
      "release:null",
      'held:{"token":"t1","value":[1,"two"]}',
    ]);
  });

  it("delivers engine-status events from the back end to the page", async () => {
    const emitted = await callCommand(app.session, "automation_set_engine_status", {
      status: { state: "error", detail: "it's <b>\"quoted\"</b>\nand spans lines" },
    });
    assert.deepEqual(emitted, { ok: true, value: null });
    assert.equal(await waitForText(app.session, "[data-testid=engine-state]", "error"), "error");
    assert.equal(
      await waitForText(app.session, "[data-testid=engine-detail]", "it's <b>\"quoted\"</b>\nand spans lines"),
      "it's <b>\"quoted\"</b>\nand spans lines",
    );
  });
});
