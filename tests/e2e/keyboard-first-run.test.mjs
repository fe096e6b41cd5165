import assert from "node:assert/strict";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchTolva, makeHome, placeModels, shows, waitForText } from "./tolva-app.mjs";

// WebDriver key codes (W3C WebDriver, "Keyboard actions").
const TAB = "\uE004";
const ENTER = "\uE007";

/** Presses keys on whatever has the focus, as a person at the keyboard does; no element is clicked. */
async function press(session, text) {
  const actions = [...text].flatMap((key) => [
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
  ]);
  await session.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

/** What has the focus, as its role or tag and its text or label. */
function focused(session) {
  return session.execute(
    `const el = document.activeElement;
     return el ? { tag: el.tagName.toLowerCase(), text: (el.getAttribute("aria-label") || el.textContent || el.placeholder || "").trim() } : null;`,
  );
}

/** Tabs forward until the focus is on a control named `text`; fails after `most` presses. */
async function tabTo(session, text, most = 40) {
  const seen = [];
  for (let n = 0; n < most; n++) {
    const now = await focused(session);
    if (now?.text === text) return now;
    seen.push(now?.text ?? "(nothing)");
    await press(session, TAB);
  }
  throw new Error(`Tab never reached "${text}"; it went through: ${seen.join(" | ")}`);
}

describe("the whole first run by keyboard alone", () => {
  let home;
  let app;
  before(async () => {
    home = await makeHome();
    await placeModels(home, {
      replies: [
        { toolCalls: [{ name: "remember", arguments: { fact: "Prefers metric units" } }] },
        { content: "Noted: metric units from now on." },
      ],
    });
    app = await launchTolva({ home });
  });
  after(async () => {
    await app?.quit();
    await rm(home, { recursive: true, force: true });
  });

  it("accepts the terms, sends a prompt, allows its tool and reads the answer", async () => {
    const { session } = app;
    await waitForText(session, ...shows.terms);
    await tabTo(session, "Agree and start using Tolva");
    await press(session, ENTER);

    await waitForText(session, ...shows.engineReady);
    const box = await tabTo(session, "Message");
    assert.equal(box.tag, "textarea");
    await press(session, `Remember that I prefer metric units${ENTER}`);

    await waitForText(session, "[role=group][aria-label='Tool approval']", "remember");
    await tabTo(session, "Allow");
    await press(session, ENTER);

    await waitForText(session, ".answer", "Noted: metric units from now on.");
    await waitForText(session, ".route-badge", "Local");
    await waitForText(session, ".tool-step", "Prefers metric units");
    // The allowed tool ran for real: the fact is in the memory file.
    assert.match(await readFile(join(app.dataDir, "memory.md"), "utf8"), /Prefers metric units/);
  });
});
