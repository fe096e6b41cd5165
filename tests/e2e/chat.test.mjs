import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  acceptTerms,
  engineUrl,
  launchTolva,
  makeHome,
  placeModels,
  saveScreenshot,
  shows,
  typePrompt,
  waitForText,
} from "./tolva-app.mjs";

const fact = "Prefers metric units";
const answer = "Noted: you prefer metric units.";

describe("a conversation in the real app with the local engine", () => {
  let home;
  before(async () => {
    home = await makeHome();
    // The engine answers the first turn with a call to remember and the next with text.
    await placeModels(home, { loadingMs: 300, replies: [{ toolCalls: [{ name: "remember", arguments: { fact } }] }, { content: answer }] });
  });
  after(async () => {
    await rm(home, { recursive: true, force: true });
  });

  it("accepts the terms, remembers a fact on approval and answers locally", async () => {
    const app = await launchTolva({ home });
    try {
      const { session } = app;
      await acceptTerms(session);
      await waitForText(session, ...shows.engineReady);

      await typePrompt(session, "Please remember that I prefer metric units.");
      await waitForText(session, ".approval-card", "remember");
      await (await session.find(".approval-card button.primary")).click();
      await waitForText(session, ".answer", answer);
      assert.equal(await waitForText(session, ".route-badge", "Local"), "Local · your Mac");

      const memory = await readFile(join(app.dataDir, "memory.md"), "utf8");
      assert.match(memory, new RegExp(fact));

      const png = await saveScreenshot(session, "conversation.png");
      assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47]);
    } finally {
      // At once after the answer, well within the save delay: quitting must still keep it.
      await app.quit();
    }
    // The exit path stopped the engine too.
    await assert.rejects(fetch(`${engineUrl}/health`));
  });

  it("shows the conversation again after a restart", async () => {
    const app = await launchTolva({ home });
    try {
      const { session } = app;
      const title = await waitForText(session, ".conversation-title", "metric");
      assert.match(title, /metric units/);
      await (await session.find(".conversation-title")).click();
      await waitForText(session, ".answer", answer);
      assert.equal(await waitForText(session, ".route-badge", "Local"), "Local · your Mac");
    } finally {
      await app.quit();
    }
  });
});
