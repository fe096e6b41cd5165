import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import { setTimeout as delay } from "node:timers/promises";
import { descendantsOf, processName } from "./process-tree.mjs";
import { acceptTermsThrough, launchInspected, makeHome, shows } from "./tolva-app.mjs";
import { connectInspector, pageThrough } from "./web-inspector.mjs";

function webProcesses(pid) {
  return descendantsOf(pid).filter((child) => processName(child).startsWith("WebKitWebProces"));
}

// The page as soon as its new process answers the inspector; until then connecting fails.
async function pageAgain(address, within) {
  const deadline = Date.now() + within;
  for (;;) {
    try {
      const inspector = await connectInspector(address, { within: 1000, answerWithin: 5000 });
      if ((await inspector.evaluate("document.title")) === "Tolva") return { inspector, page: pageThrough(inspector) };
      inspector.close();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await delay(100);
  }
}

// WebDriver ends its session with the page's process, so this drives the page through the inspector.
describe("the page's web process", () => {
  let home;
  let app;
  before(async () => {
    home = await makeHome();
    app = await launchInspected({ home });
  });
  after(async () => {
    await app?.stop();
    await rm(home, { recursive: true, force: true });
  });

  it("is started again with the page when it crashes, and the window works as before", async () => {
    await app.page.waitForText(...shows.terms);
    const [first] = webProcesses(app.app.pid);
    assert.ok(first, "no web process");
    process.kill(first, "SIGKILL");

    const again = await pageAgain(app.address, 20000);
    try {
      await acceptTermsThrough(again.page);
      await again.page.waitForText(".sidebar-button", "New chat");
    } finally {
      again.inspector.close();
    }
    const now = webProcesses(app.app.pid);
    assert.equal(now.length, 1);
    assert.notEqual(now[0], first);
    assert.match(app.stderr(), /the page's process crashed; loading the page again\n/);
  });
});
