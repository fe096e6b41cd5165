import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import { startTelegramBotApi } from "../stand-ins/telegram/server.mjs";
import {
  acceptTerms,
  launchTolva,
  makeHome,
  placeModels,
  shows,
  standInBinary,
  typePrompt,
  waitForText,
  withPageBridge,
} from "./tolva-app.mjs";

// The page of the stand-in build talks to the Telegram Bot API here.
const TELEGRAM_PORT = 18403;
const OWNER = 424242;
const STRANGER = 515151;

async function startApp(home) {
  return launchTolva({ home, binary: standInBinary });
}

/** Opens the settings at Channels and reads this run's pairing code, then goes back to the chat. */
async function readPairingCode(session) {
  await (await session.find(".settings-button")).click();
  await waitForText(session, ".settings-nav button", "Channels");
  await session.execute(
    "[...document.querySelectorAll('.settings-nav button')].find((b) => b.textContent === 'Channels').click();",
  );
  const card = await waitForText(session, ".telegram-card", "Pairing code:");
  const code = /Pairing code: (\d{6}) - message your bot this code to pair\./.exec(card)?.[1];
  assert.ok(code, `no pairing code in: ${card}`);
  await (await session.find(".settings-button")).click();
  return code;
}

const pageText = (session) => session.execute("return document.body.innerText;");

/** Everything the page keeps of its conversations, read straight from its IndexedDB, as one text. */
function storedConversations(session) {
  return session.executeAsync(
    `const done = arguments[0];
     const open = indexedDB.open("tolva.conversations");
     open.onerror = () => done("unreadable: " + open.error);
     open.onsuccess = () => {
       const db = open.result;
       const tx = db.transaction(["summaries", "messages"]);
       const summaries = tx.objectStore("summaries").getAll();
       const messages = tx.objectStore("messages").getAll();
       tx.oncomplete = () => { db.close(); done(JSON.stringify([summaries.result, messages.result])); };
       tx.onabort = () => done("unreadable: " + tx.error);
     };`,
  );
}

describe("the Telegram channel in the real app", () => {
  let home;
  let telegram;
  /** The last update the first run handled. */
  let lastHandled;
  before(async () => {
    home = await makeHome();
    // Without a script the engine answers "You said: {last user message}".
    await placeModels(home);
    telegram = await startTelegramBotApi({ port: TELEGRAM_PORT });
  });
  after(async () => {
    await telegram?.close();
    await rm(home, { recursive: true, force: true });
  });

  it("pairs, answers the owner, refuses a stranger and never holds up the chat", { timeout: 180000 }, async () => {
    const app = await startApp(home);
    try {
      const { session } = app;
      await acceptTerms(session);
      await waitForText(session, ...shows.engineReady);

      const stored = await withPageBridge(session, "return bridge.telegramSetConfig(args[0]);", [
        { botToken: telegram.token, enabled: true },
      ]);
      assert.ok(stored.ok, stored.error);
      const code = await readPairingCode(session);

      // 1. The code pairs the chat.
      await telegram.waitForPoll();
      telegram.sendText(OWNER, code);
      assert.deepEqual(await telegram.waitForSent(1), [{ chatId: OWNER, text: "Paired with Tolva ✓" }]);
      const config = await withPageBridge(session, "return bridge.telegramGetConfig();");
      assert.equal(config.value.boundChatId, OWNER);

      // 2. A question is answered by the engine, with "typing…" shown first.
      telegram.sendText(OWNER, "What is the capital of Peru?");
      assert.deepEqual((await telegram.waitForSent(2))[1], { chatId: OWNER, text: "You said: What is the capital of Peru?" });
      assert.deepEqual(telegram.actions[0], { chatId: OWNER, action: "typing" });
      const actionAt = telegram.requests.findIndex((r) => r.method === "sendChatAction");
      const answerAt = telegram.requests.findLastIndex((r) => r.method === "sendMessage");
      assert.ok(actionAt !== -1 && actionAt < answerAt, "typing was shown before the answer");

      // 3. Another chat is refused.
      lastHandled = telegram.sendText(STRANGER, code);
      assert.deepEqual((await telegram.waitForSent(3))[2], { chatId: STRANGER, text: "This Tolva is private." });

      // 4. The window streams an answer while the loop's long poll is held open.
      await telegram.waitForPoll();
      const pollsBefore = telegram.requests.filter((r) => r.method === "getUpdates").length;
      await typePrompt(session, "Tell me about lanterns");
      await waitForText(session, ".answer", "You said: Tell me about lanterns");
      assert.equal(telegram.openPolls(), 1);
      assert.equal(telegram.requests.filter((r) => r.method === "getUpdates").length, pollsBefore);

      // The token went only into request paths: not onto the page, not into stored conversations.
      // The window's own conversation is there, so the look is where conversations are kept.
      await waitForText(session, ".conversation-title", "Tell me about lanterns");
      const kept = await storedConversations(session);
      assert.ok(kept.includes("You said: Tell me about lanterns"), `the window's conversation is not in: ${kept.slice(0, 200)}`);
      const shown = (await pageText(session)) + kept;
      assert.ok(!shown.includes(telegram.token.split(":")[1]), "the bot token is on the page");
      assert.ok(!shown.includes("capital of Peru"), "a Telegram turn was stored as a conversation");
      assert.ok(telegram.requests.every((r) => r.token === telegram.token));
    } finally {
      await app.quit();
    }
  });

  it("answers after a restart what was sent while the app was closed", { timeout: 180000 }, async () => {
    const answeredBefore = telegram.sent.length;
    const requestsBefore = telegram.requests.length;
    telegram.sendText(OWNER, "Are you back?");
    // The first poll of the new run fails, so the answer also shows the loop getting over it.
    telegram.failNext("getUpdates", { status: 500 });
    const app = await startApp(home);
    try {
      const sent = await telegram.waitForSent(answeredBefore + 1);
      assert.deepEqual(sent.at(-1), { chatId: OWNER, text: "You said: Are you back?" });
      // Once the batch is done the loop polls again; nothing earlier was answered twice.
      await telegram.waitForPoll();
      assert.equal(telegram.sent.length, answeredBefore + 1);
      const polls = telegram.requests.slice(requestsBefore).filter((r) => r.method === "getUpdates");
      assert.deepEqual(
        polls.slice(0, 2).map((r) => r.query.offset),
        [String(lastHandled + 1), String(lastHandled + 1)],
        "the new run starts after the last update handled, and asks again from there after the failure",
      );
    } finally {
      await app.quit();
    }
  });

  it("lets a message sent while the app was closed wait for the engine that is starting", { timeout: 180000 }, async () => {
    const answeredBefore = telegram.sent.length;
    telegram.sendText(OWNER, "Good morning");
    // The engine takes its time to load, so the first poll finds it still starting.
    const app = await launchTolva({ home, binary: standInBinary, env: { LLAMA_STAND_IN_LOADING_MS: "3000" } });
    try {
      const sent = await telegram.waitForSent(answeredBefore + 1);
      assert.deepEqual(sent.at(-1), { chatId: OWNER, text: "You said: Good morning" });
    } finally {
      await app.quit();
    }
  });

  it("says in Channels when Telegram refuses the bot token", { timeout: 180000 }, async () => {
    const app = await startApp(home);
    try {
      const { session } = app;
      await waitForText(session, ...shows.engineReady);
      const stored = await withPageBridge(session, "return bridge.telegramSetConfig(args[0]);", [
        { botToken: "7000000001:revoked-token", enabled: true },
      ]);
      assert.ok(stored.ok, stored.error);
      // The loop's long poll, made with the old token, ends with this message; the next asks with the new one.
      await telegram.waitForPoll();
      telegram.sendText(STRANGER, "hello?");
      await (await session.find(".settings-button")).click();
      await waitForText(session, ".settings-nav button", "Channels");
      await session.execute(
        "[...document.querySelectorAll('.settings-nav button')].find((b) => b.textContent === 'Channels').click();",
      );
      const problem = await waitForText(session, ".telegram-problem", "401 Unauthorized");
      assert.match(problem, /^Telegram refused the bot token \(401 Unauthorized\)\./);
      assert.ok(telegram.requests.some((r) => r.token === "7000000001:revoked-token" && r.method === "getUpdates"));
    } finally {
      await app.quit();
    }
  });
});
