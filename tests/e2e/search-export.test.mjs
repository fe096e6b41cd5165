import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { clickText } from "./page-scripts.mjs";
import { acceptTerms, launchTolva, makeHome, placeModels, shows, typePrompt, waitForText } from "./tolva-app.mjs";

const oldPrompt = "Which cloth is zephyrine, and where is it woven?";
const newPrompt = "What is the weather like today?";

describe("search and export in the real window", () => {
  let home;
  let app;
  let exportPath;
  before(async () => {
    home = await makeHome();
    exportPath = join(home, "exported conversation.md");
    await placeModels(home);
    // In automation mode the save dialog takes this path as the user's choice.
    app = await launchTolva({ home, env: { TOLVA_AUTOMATION_SAVE_PATH: exportPath } });
  });
  after(async () => {
    await app?.quit();
    await rm(home, { recursive: true, force: true });
  });

  it("finds a word of an older conversation, marks it and opens that conversation", async () => {
    const { session } = app;
    await acceptTerms(session);
    await waitForText(session, ...shows.engineReady);
    await typePrompt(session, oldPrompt);
    await waitForText(session, ".answer", "You said: Which cloth is zephyrine");
    await (await session.find(".sidebar-button[title='New chat']")).click();
    await typePrompt(session, newPrompt);
    await waitForText(session, ".answer", "You said: What is the weather");
    await waitForText(session, ".conversation-title", "Which cloth is zephyrine");

    await session.execute(`return (${clickText})(".sidebar-button", "Search conversations");`);
    await waitForText(session, ".search-panel [role=status]", "Searching");
    await (await session.find(".search-panel input")).type("ZEPHYRINE woven");
    await waitForText(session, ".search-panel [role=status]", "2 matches");
    const marks = await session.execute(
      `return [...document.querySelectorAll(".search-hits mark")].map((m) => m.textContent);`,
    );
    assert.ok(marks.includes("zephyrine") && marks.includes("woven"), `marked: ${marks}`);
    await (await session.find(".search-panel input")).type("\uE007");
    await waitForText(session, ".user-bubble", oldPrompt);
    const shown = await session.execute(`return document.querySelector(".messages").innerText;`);
    assert.ok(!shown.includes(newPrompt), "the newer conversation is no longer shown");
    assert.equal(await session.execute(`return document.querySelector(".search-panel");`), null);
  });

  it("exports the open conversation as Markdown to the chosen file", async () => {
    const { session } = app;
    await session.execute(
      `document.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));`,
    );
    await waitForText(session, ".palette-list", "Export this conversation as Markdown");
    await (await session.find(".palette input")).type("Export this conversation as Markdown\uE007");
    const notice = await waitForText(session, ".export-notice", "Exported 1 conversation");
    assert.ok(notice.includes(exportPath), notice);
    const written = await readFile(exportPath, "utf8");
    assert.match(written, /^# Tolva conversations/);
    assert.ok(written.includes(`### You\n\n${oldPrompt}`), written);
    assert.ok(written.includes(`You said: ${oldPrompt}`), written);
    assert.ok(!written.includes(newPrompt), "only the open conversation is exported");
  });
});
