import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { overflowingElements } from "./page-scripts.mjs";
import {
  acceptTerms,
  commandValue,
  launchTolva,
  makeHome,
  placeModels,
  saveScreenshot,
  shownText,
  shows,
  typePrompt,
  waitForText,
} from "./tolva-app.mjs";

/** Marks the first element matching `css` whose text or aria-label is `name`, and finds it. */
async function byName(session, css, name) {
  const found = await session.execute(
    `const [css, name] = arguments;
     document.querySelectorAll("[data-e2e]").forEach((e) => e.removeAttribute("data-e2e"));
     const el = [...document.querySelectorAll(css)].find((e) => [e.getAttribute("aria-label"), e.textContent.trim()].includes(name));
     if (!el) return false;
     el.setAttribute("data-e2e", "1");
     return true;`,
    [css, name],
  );
  assert.ok(found, `no ${css} named "${name}"; the window shows:\n${await shownText(session)}`);
  return session.find('[data-e2e="1"]');
}

async function click(session, css, name) {
  await (await byName(session, css, name)).click();
}

/** Opens the palette with its shortcut; answers its search field. */
async function openPalette(session) {
  await session.execute(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));`);
  await waitForText(session, ".palette-list", "New chat");
  return session.find(".palette input");
}

/** The palette's command `label`, run as the user would: the shortcut, the query, Enter. */
async function runFromPalette(session, label) {
  await (await openPalette(session)).type(label);
  await waitForText(session, ".palette-list li.selected", label);
  await (await session.find(".palette input")).type("\uE007");
}

/** The names the agent picker lists, read from its menu and closed again. */
async function pickerNames(session, expected) {
  await (await session.find(".picker-button")).click();
  await waitForText(session, ".picker-menu", expected);
  const names = await session.execute(`return [...document.querySelectorAll(".picker-menu strong")].map((e) => e.textContent);`);
  await (await session.find(".picker-button")).click();
  return names;
}

describe("the main window in the real app", () => {
  describe("every way out of the settings shows what they changed", () => {
    let home;
    let app;
    before(async () => {
      home = await makeHome();
      await placeModels(home);
      app = await launchTolva({ home });
      await acceptTerms(app.session);
      await waitForText(app.session, ...shows.engineReady);
      // A conversation for the sidebar route to open.
      await typePrompt(app.session, "first conversation");
      await waitForText(app.session, ".answer", "You said: first conversation");
      await click(app.session, ".sidebar button", "New chat");
    });
    after(async () => {
      await app?.quit();
      if (home) await rm(home, { recursive: true, force: true });
    });

    const routes = {
      "Back to chat": (session) => click(session, ".settings-button", "Back to chat"),
      "New chat": (session) => click(session, ".sidebar button", "New chat"),
      "a conversation in the sidebar": (session) => click(session, ".conversation-title", "first conversation"),
      "the palette's New chat": (session) => runFromPalette(session, "New chat"),
      "the palette's default assistant": (session) => runFromPalette(session, "Switch to Tolva (default)"),
    };
    Object.entries(routes).forEach(([route, leave], i) => {
      it(`leaving by ${route}: the new agent is in the picker and the new task in the status line`, async () => {
        const { session } = app;
        const agent = `Helper ${i + 1}`;
        await click(session, ".settings-button", "Settings");
        await waitForText(session, ".settings-nav", "Assistant");
        await click(session, ".settings-nav button", "Assistant");
        await click(session, "button", "New agent");
        await (await session.find(".settings-form input")).type(agent);
        await click(session, ".settings-form button", "Save");
        await waitForText(session, ".settings-row", agent);
        // Stored behind the window's back while the settings are open, as a turn's tool would.
        await commandValue(session, "schedules_add", {
          schedule: { id: randomUUID(), prompt: `task ${i + 1}`, everyMinutes: 60, lastRunMs: Date.now() },
        });

        await leave(session);
        await waitForText(session, ".status-line", `${i + 1} scheduled task`);
        const names = await pickerNames(session, agent);
        assert.deepEqual(names, ["Tolva", ...Array.from({ length: i + 1 }, (_, n) => `Helper ${n + 1}`)]);
      });
    });
  });

  describe("an answer still coming when another conversation is opened", () => {
    let home;
    let release;
    const slowAnswer = "The slow answer comes in pieces and ends right here.";
    before(async () => {
      home = await makeHome();
      release = join(home, "release-the-answer");
      await placeModels(home, { replies: [{ when: "slow question", content: slowAnswer, holdUntil: { after: 3, path: release } }] });
    });
    after(async () => {
      if (home) await rm(home, { recursive: true, force: true });
    });

    const titles = (session) => session.execute(`return [...document.querySelectorAll(".conversation-title")].map((e) => e.textContent);`);
    async function firstTitleIs(session, title) {
      await session.executeAsync(
        `const [title, done] = arguments;
         const check = () => document.querySelector(".conversation-title")?.textContent === title;
         if (check()) return done(true);
         const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); done(true); } });
         observer.observe(document, { subtree: true, childList: true, characterData: true });`,
        [title],
      );
    }
    async function showsComplete(session, title, answer) {
      await click(session, ".conversation-title", title);
      await waitForText(session, ".answer", answer);
      assert.equal(await session.execute(`return document.querySelectorAll(".answer .cursor").length;`), 0, `${title} still shows a cursor`);
      assert.equal(await waitForText(session, ".route-badge", "Local"), "Local · your Mac");
    }

    it("finishes it into its own conversation, and both are complete after a restart", async () => {
      const app = await launchTolva({ home });
      try {
        const { session } = app;
        await acceptTerms(session);
        await waitForText(session, ...shows.engineReady);
        await typePrompt(session, "quick question");
        await waitForText(session, ".answer", "You said: quick question");
        await click(session, ".sidebar button", "New chat");
        await typePrompt(session, "slow question");
        await waitForText(session, ".answer", "The slow");

        await click(session, ".conversation-title", "quick question");
        await waitForText(session, ".answer", "You said: quick question");
        // Opened again, it is saved again and goes to the top; then the slow answer goes on.
        await firstTitleIs(session, "quick question");
        await writeFile(release, "");
        // Its end is saved in its own conversation, which goes back to the top.
        await firstTitleIs(session, "slow question");
        assert.equal(await session.execute(`return document.querySelector(".answer").textContent;`), "You said: quick question");
      } finally {
        await app.quit();
      }

      const again = await launchTolva({ home });
      try {
        const { session } = again;
        await waitForText(session, ".conversation-title", "quick question");
        assert.deepEqual(await titles(session), ["slow question", "quick question"]);
        await showsComplete(session, "slow question", slowAnswer);
        await showsComplete(session, "quick question", "You said: quick question");
      } finally {
        await again.quit();
      }
    });
  });

  describe("with no engine, every screen fits an 1100×735 window", () => {
    let app;
    before(async () => {
      // Nothing at the engine's address and none on the machine: the engine error a new user sees.
      app = await launchTolva({ env: { TOLVA_LLAMA_SERVER: "/nonexistent/llama-server" } });
      await app.session.cmd("POST", "/window/rect", { width: 1100, height: 735 });
    });
    after(async () => {
      await app?.quit();
    });

    async function fits(session, name) {
      await saveScreenshot(session, `fit-${name}.png`);
      assert.deepEqual(await session.execute(`return (${overflowingElements})();`), [], `cut or overflowing on ${name}`);
    }

    it("the terms, the chat with the engine error, the palette and each settings section", async () => {
      const { session } = app;
      await waitForText(session, ...shows.terms);
      assert.deepEqual(
        await session.execute(`return [window.innerWidth, window.innerHeight];`).then(([w, h]) => [w, h <= 735]),
        [1100, true],
      );
      await fits(session, "terms");
      await acceptTerms(session);
      await waitForText(session, ".sidebar-footer", "Engine error: ");
      await waitForText(session, ".status-line", "Engine error: ");
      await fits(session, "chat");

      const search = await openPalette(session);
      await fits(session, "palette");
      await search.type("\uE00C");

      await click(session, ".settings-button", "Settings");
      await waitForText(session, ".settings-nav", "Assistant");
      await waitForText(session, ".settings-error", "Couldn’t load templates: ");
      const templates = await waitForText(session, ".settings-error", "did not answer");
      assert.match(templates, /^Couldn’t load templates: .+ - http:\/\/127\.0\.0\.1:9\/control\/v1\/templates did not answer$/);
      assert.equal(await session.execute(`return document.querySelector(".device-card").innerText.trim();`), "–\nThis device\nnot registered");
      for (const section of ["Assistant", "Accounts", "Tools", "Channels", "Memory & Schedules", "Sharing", "Organisation"]) {
        await click(session, ".settings-nav button", section);
        await waitForText(session, ".settings-nav button.active", section);
        await fits(session, `settings-${section.toLowerCase().replace(/[^a-z]+/g, "-")}`);
      }
    });
  });
});
