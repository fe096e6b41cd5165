import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { callCommand, launchTolva, screenshot, unreachableControlPlane, withPageBridge } from "./tolva-app.mjs";

describe("the real window and its command bridge", () => {
  let app;
  before(async () => {
    app = await launchTolva();
  });
  after(async () => {
    await app?.close();
  });

  it("opens window main with the embedded page", async () => {
    assert.equal(await app.session.title(), "Tolva");
    assert.equal(await app.session.url(), "tolva://app/index.html");
    const rect = await app.session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1100, 760]);
    // The stylesheet applies (served with its type, it is not refused).
    assert.equal(await app.session.execute("return getComputedStyle(document.body).backgroundColor;"), "rgb(10, 10, 11)");
    const png = await screenshot(app.session);
    assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47]);
  });

  it("the page's bridge calls sync commands and gets their results", async () => {
    const answer = await withPageBridge(
      app.session,
      `const before = await bridge.termsAccepted();
       const accepted = await bridge.acceptTerms();
       return { before, accepted, after: await bridge.termsAccepted(),
                status: await bridge.engineStatus(), url: await bridge.controlPlaneUrl() };`,
    );
    assert.deepEqual(answer, {
      ok: true,
      value: {
        before: false,
        accepted: null,
        after: true,
        status: { state: "stopped" },
        url: unreachableControlPlane,
      },
    });
    assert.equal(await readFile(join(app.dataDir, "terms-accepted"), "utf8"), "1");
  });

  it("rejects an unknown command and bad arguments with the bridge's errors", async () => {
    const cases = [
      ["no_such_command", {}, "command no_such_command not found"],
      ["usage_add_bytes", {}, "command usage_add_bytes missing required key bytes"],
      ["usage_add_bytes", { bytes: -1 }, /^invalid args `bytes` for command `usage_add_bytes`: ./],
    ];
    for (const [command, args, expected] of cases) {
      const answer = await callCommand(app.session, command, args);
      assert.equal(answer.ok, false, `${command} should fail`);
      if (expected instanceof RegExp) assert.match(answer.error, expected);
      else assert.equal(answer.error, expected);
    }
    // Through the page's bridge the failure arrives as the same text.
    const viaBridge = await withPageBridge(app.session, "return bridge.usageAddBytes(-1);");
    assert.equal(viaBridge.ok, false);
    assert.match(viaBridge.error, /^invalid args `bytes` for command `usage_add_bytes`: /);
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

  it("delivers engine-status events from the back end to the page's listeners", async () => {
    const detail = `it's <b>"quoted"</b>\nand spans lines \u2022 ${"x".repeat(2000)}`;
    const answer = await withPageBridge(
      app.session,
      `const [detail] = args;
       const seen = [];
       let off;
       const arrived = new Promise((resolve) => {
         off = bridge.onEngineStatus((status) => {
           seen.push(status);
           if (seen.length === 2) resolve();
         });
       });
       const post = (command, a) =>
         window.webkit.messageHandlers.tolva.postMessage(JSON.stringify({ command, args: a }));
       await post("automation_set_engine_status", { status: { state: "starting", modelId: "m" } });
       await post("automation_set_engine_status", { status: { state: "error", detail } });
       await arrived;
       off();
       return seen;`,
      [detail],
    );
    assert.deepEqual(answer, {
      ok: true,
      value: [{ state: "starting", modelId: "m" }, { state: "error", detail }],
    });
  });
});
