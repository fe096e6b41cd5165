import { afterEach, describe, expect, it } from "vitest";
import { handleTelegramMessage } from "./telegram-message";
import { FIRST_WAIT_MS, LONGEST_WAIT_MS, waitAfter } from "./telegram-pairing-guard";
import { telegramLoopStep } from "./telegram-loop";
import { CODE, NEXT_CODES, telegramHarness, type TelegramHarness } from "./test-support/telegram-harness";
import { WRONG_CODE_BUDGET } from "../telegram-setup";
import { ENGINE_NOT_READY_TEXT, PAIRED_TEXT, PAIRING_PROMPT_TEXT, PRIVATE_TEXT, waitText } from "./telegram-texts";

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

/** Group members, by their Telegram user ids. */
const CARA = 3003;
const DAN = 4004;

/** Queues messages (chat, sender, text) and lets the loop take them in one round. */
async function deliverFrom(...messages: Array<[number, number, string]>) {
  for (const [chat, from, text] of messages) h.api.sendTextFrom(chat, from, text);
  expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: 0 });
}

describe("guessing the code", () => {
  it.each([
    [1, FIRST_WAIT_MS],
    [2, 2 * FIRST_WAIT_MS],
    [3, 4 * FIRST_WAIT_MS],
    [11, 1024 * FIRST_WAIT_MS],
    [12, LONGEST_WAIT_MS],
    [60, LONGEST_WAIT_MS],
  ])("makes a chat wait after its wrong code number %i for %i ms", (wrong, ms) => {
    expect(waitAfter(wrong)).toBe(ms);
  });

  it.each([
    ["a private chat", ADA, ADA],
    ["a group", GROUP, CARA],
  ])("in %s, makes the guesser wait, then pairs the sender once the wait is over", async (_, chat, from) => {
    h = await telegramHarness();
    await deliverFrom([chat, from, "111111"], [chat, from, CODE]);
    expect(sentTexts()).toEqual([
      [chat, PAIRING_PROMPT_TEXT],
      [chat, waitText(FIRST_WAIT_MS)],
    ]);
    expect(h.stored.boundChatId).toBeUndefined();

    h.clock.ms += FIRST_WAIT_MS - 1;
    await deliverFrom([chat, from, CODE]);
    expect(sentTexts().at(-1)).toEqual([chat, waitText(1)]);
    h.clock.ms += 1;
    await deliverFrom([chat, from, CODE]);
    expect(sentTexts().at(-1)).toEqual([chat, PAIRED_TEXT]);
    expect([h.stored.boundChatId, h.stored.boundUserId]).toEqual([chat, from]);
  });

  it("waits longer after each wrong code, and lets the owner in after five typos", async () => {
    h = await telegramHarness();
    for (let wrong = 1; wrong <= 5; wrong++) {
      await deliver([ADA, "11111" + wrong]);
      h.clock.ms += waitAfter(wrong) - 1;
      await deliver([ADA, CODE]);
      expect(sentTexts().at(-1)).toEqual([ADA, waitText(1)]);
      h.clock.ms += 1;
    }
    await deliver([ADA, CODE]);
    expect(h.stored.boundChatId).toBe(ADA);
  });

  it("spends one budget across all chats, then shows a new code and refuses the old one", async () => {
    h = await telegramHarness();
    const changes: string[] = [];
    h.pairing.subscribe(() => changes.push(h.pairing.code));
    // Many chats, each guessing as fast as it can: only the first guess of each counts.
    const chats = Array.from({ length: WRONG_CODE_BUDGET }, (_, i) => 5000 + i);
    await deliver(
      ...chats.flatMap((chat): Array<[number, string]> => [
        [chat, "100001"],
        [chat, "100002"],
        [chat, CODE],
      ]),
    );
    expect(changes).toEqual([NEXT_CODES[0]]);
    expect(h.stored.boundChatId).toBeUndefined();

    h.clock.ms += LONGEST_WAIT_MS;
    await deliver([ADA, CODE], [BOB, NEXT_CODES[0]!]);
    expect(sentTexts().slice(-2)).toEqual([
      [ADA, PAIRING_PROMPT_TEXT],
      [BOB, PAIRED_TEXT],
    ]);
    expect(h.stored.boundChatId).toBe(BOB);
  });

  it("counts only texts that could be a code", async () => {
    h = await telegramHarness();
    const chatter = ["hi", "hello?", "what code", "12345", "1234567", "abcdef"];
    await deliver(...chatter.map((text): [number, string] => [ADA, text]));
    expect(h.pairing.guessesLeft).toBe(WRONG_CODE_BUDGET);
    expect(sentTexts()).toEqual(chatter.map(() => [ADA, PAIRING_PROMPT_TEXT]));
    await deliver([ADA, CODE]);
    expect(h.stored.boundChatId).toBe(ADA);
  });

  it("does not pair a message that no one in particular sent", async () => {
    h = await telegramHarness();
    h.api.addUpdate({
      message: { message_id: 1, chat: { id: GROUP, type: "group", title: "G" }, date: 1, text: CODE },
    });
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: 0 });
    expect(h.stored.boundChatId).toBeUndefined();
    expect(h.api.sent).toEqual([]);
  });
});

describe("a paired person", () => {
  it.each([
    ["the paired member", CARA, [[GROUP, "You said: hello"]]],
    ["another member", DAN, []],
  ])("in a group, answers %s and no one else", async (_, from, sent) => {
    h = await telegramHarness();
    await deliverFrom([GROUP, CARA, CODE]);
    h.api.sent.length = 0;
    await deliverFrom([GROUP, from, "hello"]);
    expect(sentTexts()).toEqual(sent);
  });

  it.each([
    ["a private chat, kept without its person", { boundChatId: ADA }, ADA, ADA, "You said: hi"],
    ["a private chat with its person", { boundChatId: ADA, boundUserId: ADA }, ADA, ADA, "You said: hi"],
    [
      "a group, kept without its person, that must pair again",
      { boundChatId: GROUP },
      GROUP,
      CARA,
      PAIRING_PROMPT_TEXT,
    ],
    ["a group with its person", { boundChatId: GROUP, boundUserId: CARA }, GROUP, CARA, "You said: hi"],
  ])("as stored for %s", async (_, stored, chat, from, answer) => {
    h = await telegramHarness({ stored });
    await deliverFrom([chat, from, "hi"]);
    expect(sentTexts()).toEqual([[chat, answer]]);
  });
});

describe("handleTelegramMessage", () => {
  it("gives back the pairing after each kind of message", async () => {
    h = await telegramHarness();
    h.api.knowChat(ADA);
    h.api.knowChat(BOB);
    const token = h.api.token;
    const from = (chatId: number, text: string) => ({ chatId, fromId: chatId, text });
    const paired = { chatId: ADA, userId: ADA };
    expect(await handleTelegramMessage(h.channel, token, null, from(ADA, "nope"))).toBeNull();
    expect(await handleTelegramMessage(h.channel, token, null, from(ADA, CODE))).toEqual(paired);
    expect(await handleTelegramMessage(h.channel, token, paired, from(BOB, "hi"))).toEqual(paired);
    expect(await handleTelegramMessage(h.channel, token, paired, from(ADA, "hi"))).toEqual(paired);
    expect(h.api.sent.at(-1)).toEqual({ chatId: ADA, text: "You said: hi" });
  });

  it("shows typing in the paired chat before the answer, every 4 s until it goes out", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    h.api.knowChat(ADA);
    let ticksDuringTurn = 0;
    h.setEngine({ state: "starting" });
    // The engine takes two status looks to come up; each look, 4 s of typing pass.
    h.channel.deps.sleep = async () => {
      h.repeater.tick();
      if (++ticksDuringTurn === 2) h.setEngine({ state: "ready", baseUrl: h.engine.baseUrl, apiKey: "engine-key-1" });
    };
    await handleTelegramMessage(
      h.channel,
      h.api.token,
      { chatId: ADA, userId: ADA },
      { chatId: ADA, fromId: ADA, text: "hi" },
    );
    // The first action is through before the turn starts; the repeated ones are sent as their time comes.
    await h.api.waitFor(() => h.api.actions.length === 3);
    expect(h.api.requests[0]?.method).toBe("sendChatAction");
    expect(h.api.requests.filter((r) => r.method === "sendMessage")).toHaveLength(1);
    expect(h.api.actions).toEqual(Array(3).fill({ chatId: ADA, action: "typing" }));
    expect(h.repeater.live()).toEqual([]);
    h.repeater.tick();
    expect(h.api.requests).toHaveLength(4);
  });

  it("shows no typing for the pairing answers", async () => {
    h = await telegramHarness();
    await deliver([ADA, "hello"], [ADA, CODE], [BOB, "me"]);
    expect(h.api.actions).toEqual([]);
  });
});

describe("an engine that is not ready", () => {
  it.each([
    ["stopped", "stopped", ENGINE_NOT_READY_TEXT, 120],
    ["starting for over a minute", "starting", ENGINE_NOT_READY_TEXT, 120],
    ["failed", "error", ENGINE_NOT_READY_TEXT, 0],
    ["downloading", "downloading", ENGINE_NOT_READY_TEXT, 0],
  ] as const)(
    "when %s, answers after %s looks that it is not ready and keeps nothing",
    async (_, state, text, looks) => {
      h = await telegramHarness({ stored: { boundChatId: ADA } });
      h.setEngine({ state });
      await deliver([ADA, "are you there"]);
      expect(sentTexts()).toEqual([[ADA, text]]);
      expect(h.sleeps).toEqual(Array(looks).fill(500));
      expect(h.channel.run.history).toEqual([]);
      expect(h.engine.requests).toEqual([]);
    },
  );

  it("waits for the engine that is starting, as after the app was opened", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    h.setEngine({ state: "stopped" });
    const looks: string[] = [];
    h.channel.deps.sleep = async (ms) => {
      looks.push(String(ms));
      if (looks.length === 3) h.setEngine({ state: "starting" });
      if (looks.length === 40) h.setEngine({ state: "ready", baseUrl: h.engine.baseUrl, apiKey: "engine-key-1" });
    };
    await deliver([ADA, "are you there"]);
    expect(looks).toHaveLength(40);
    expect(sentTexts()).toEqual([[ADA, "You said: are you there"]]);
  });
});
