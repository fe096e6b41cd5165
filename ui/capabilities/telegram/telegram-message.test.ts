import { afterEach, describe, expect, it } from "vitest";
import { handleTelegramMessage, MAX_WRONG_CODES } from "./telegram-message";
import { telegramLoopStep } from "./telegram-loop";
import { CODE, telegramHarness, type TelegramHarness } from "./test-support/telegram-harness";
import { ENGINE_NOT_READY_TEXT, PAIRED_TEXT, PAIRING_PROMPT_TEXT, PRIVATE_TEXT } from "./telegram-texts";

const ADA = 1001;
const BOB = 2002;
const GROUP = -100200300;

let h: TelegramHarness;
afterEach(() => h.close());

/** Queues text messages (chat, text) and lets the loop take them in one round. */
async function deliver(...messages: Array<[number, string]>) {
  for (const [chat, text] of messages) h.api.sendText(chat, text);
  const step = await telegramLoopStep(h.channel);
  expect(step).toEqual({ pauseMs: 0 });
}

const sentTexts = () => h.api.sent.map((m) => [m.chatId, m.text]);

describe("pairing", () => {
  it.each([
    ["the code", CODE, true],
    ["the code with spaces around it", `  ${CODE}\n`, true],
    ["an earlier run's code", "175204", false],
    ["other text", "hello bot", false],
  ])("answers %s", async (_, text, pairs) => {
    h = await telegramHarness();
    await deliver([ADA, text]);
    expect(sentTexts()).toEqual([[ADA, pairs ? PAIRED_TEXT : PAIRING_PROMPT_TEXT]]);
    expect(h.stored.boundChatId).toBe(pairs ? ADA : undefined);
  });

  it("pairs a group chat by its negative id", async () => {
    h = await telegramHarness();
    await deliver([GROUP, CODE]);
    expect(h.stored.boundChatId).toBe(GROUP);
    expect(sentTexts()).toEqual([[GROUP, PAIRED_TEXT]]);
  });

  it("refuses a second chat, also when it sends the code", async () => {
    h = await telegramHarness();
    await deliver([ADA, CODE]);
    await deliver([BOB, CODE], [BOB, "hi"]);
    expect(sentTexts()).toEqual([
      [ADA, PAIRED_TEXT],
      [BOB, PRIVATE_TEXT],
      [BOB, PRIVATE_TEXT],
    ]);
    expect(h.stored.boundChatId).toBe(ADA);
  });

  it("answers the paired chat's next message of the same batch with the engine", async () => {
    h = await telegramHarness();
    await deliver([ADA, CODE], [ADA, "what time is it"], [BOB, "me too"]);
    expect(sentTexts()).toEqual([
      [ADA, PAIRED_TEXT],
      [ADA, "You said: what time is it"],
      [BOB, PRIVATE_TEXT],
    ]);
  });

  it("needs this run's code again after the token changed", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    await h.fake.bridge.telegramSetConfig({ botToken: "7000000001:other" });
    await h.fake.bridge.telegramSetConfig({ botToken: h.api.token });
    await deliver([ADA, "hello"]);
    expect(sentTexts()).toEqual([[ADA, PAIRING_PROMPT_TEXT]]);
  });
});

describe("guessing the code", () => {
  const wrong = ["111111", "222222", " 333333 ", "444444", "555555"];

  it(`ignores a chat for the rest of the run after ${MAX_WRONG_CODES} wrong codes, even with the right one`, async () => {
    h = await telegramHarness();
    await deliver(...wrong.map((code): [number, string] => [BOB, code]));
    expect(sentTexts()).toEqual(wrong.map(() => [BOB, PAIRING_PROMPT_TEXT]));
    await deliver([BOB, CODE], [BOB, "hello?"]);
    expect(h.api.sent).toHaveLength(wrong.length);
    expect(h.stored.boundChatId).toBeUndefined();
    // The updates were still taken off Telegram's queue.
    await telegramLoopStep(h.channel);
    expect(h.api.queued()).toEqual([]);
  });

  it("still lets another chat pair, and stays silent to the guesser after pairing", async () => {
    h = await telegramHarness();
    await deliver(...wrong.map((code): [number, string] => [BOB, code]));
    await deliver([ADA, CODE], [BOB, "let me in"]);
    expect(sentTexts().slice(wrong.length)).toEqual([[ADA, PAIRED_TEXT]]);
  });

  it("counts only texts that could be a code", async () => {
    h = await telegramHarness();
    const chatter = ["hi", "hello?", "what code", "12345", "1234567", "abcdef"];
    await deliver(...[...chatter, "999999"].map((text): [number, string] => [ADA, text]));
    await deliver([ADA, CODE]);
    expect(h.stored.boundChatId).toBe(ADA);
    expect(h.api.sent.at(-1)).toEqual({ chatId: ADA, text: PAIRED_TEXT });
  });
});

describe("handleTelegramMessage", () => {
  it("gives back the paired chat after each kind of message", async () => {
    h = await telegramHarness();
    h.api.knowChat(ADA);
    h.api.knowChat(BOB);
    const token = h.api.token;
    expect(await handleTelegramMessage(h.channel, token, null, ADA, "nope")).toBeNull();
    expect(await handleTelegramMessage(h.channel, token, null, ADA, CODE)).toBe(ADA);
    expect(await handleTelegramMessage(h.channel, token, ADA, BOB, "hi")).toBe(ADA);
    expect(await handleTelegramMessage(h.channel, token, ADA, ADA, "hi")).toBe(ADA);
    expect(h.api.sent.at(-1)).toEqual({ chatId: ADA, text: "You said: hi" });
  });

  it("tells the paired chat when the engine is not ready and keeps nothing of it", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    h.setEngine({ state: "stopped" });
    await deliver([ADA, "are you there"]);
    expect(sentTexts()).toEqual([[ADA, ENGINE_NOT_READY_TEXT]]);
    expect(h.channel.run.history).toEqual([]);
    expect(h.engine.requests).toEqual([]);
  });
});
