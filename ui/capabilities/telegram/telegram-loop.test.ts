import { afterEach, describe, expect, it } from "vitest";
import { updates } from "../../../tests/stand-ins/telegram/server.mjs";
import { newTelegramRun } from "./telegram-channel";
import { TELEGRAM_PAUSE_MS, telegramLoop, telegramLoopStep } from "./telegram-loop";
import { CODE, telegramHarness, type TelegramHarness } from "./test-support/telegram-harness";
import { CONFLICT_PROBLEM, PAIRED_TEXT, UNAUTHORIZED_PROBLEM } from "./telegram-texts";

const ADA = 1001;

let h: TelegramHarness;
afterEach(() => h.close());

describe("telegramLoopStep", () => {
  it("asks for updates after the offset with a 50-second wait, the token only in the path", async () => {
    h = await telegramHarness();
    const first = h.api.sendText(ADA, CODE);
    await telegramLoopStep(h.channel);
    await telegramLoopStep(h.channel);
    const polls = h.api.requests.filter((r) => r.method === "getUpdates");
    expect(polls.map((r) => r.query)).toEqual([
      { timeout: "50", offset: "0" },
      { timeout: "50", offset: String(first + 1) },
    ]);
    expect(polls.every((r) => r.token === h.api.token && r.httpMethod === "GET")).toBe(true);
    expect(h.channel.run.offset).toBe(first + 1);
  });

  it.each([
    ["a photo", updates.photo(ADA, "look")],
    ["an edited message", updates.edited(ADA, "fixed")],
    ["a membership change", updates.myChatMember(ADA)],
    ["an update of no known kind", { poll: { id: "1", question: "?" } }],
  ])("skips %s while the offset moves past it", async (_, body) => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    const id = h.api.addUpdate(body);
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: 0 });
    expect(h.channel.run.offset).toBe(id + 1);
    await telegramLoopStep(h.channel);
    expect(h.api.queued()).toEqual([]);
    expect(h.api.sent).toEqual([]);
    expect(h.engine.requests).toEqual([]);
  });

  it.each([
    ["switched off", { enabled: false }],
    ["without a token", { botToken: "" }],
  ])("waits 10 seconds without asking Telegram while %s", async (_, stored) => {
    h = await telegramHarness({ stored });
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: TELEGRAM_PAUSE_MS });
    expect(h.api.requests).toEqual([]);
  });

  it("waits 10 seconds when the token reads empty", async () => {
    h = await telegramHarness();
    h.fake.handle("telegram_get_token", () => "");
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: TELEGRAM_PAUSE_MS });
    expect(h.api.requests).toEqual([]);
  });

  it.each([
    [
      "a wrong token",
      (x: TelegramHarness) => x.fake.handle("telegram_get_token", () => "7000000001:revoked"),
      10000,
      "getUpdates 401",
    ],
    ["a server error", (x: TelegramHarness) => x.api.failNext("getUpdates", { status: 500 }), 10000, "getUpdates 500"],
    [
      "a long 429",
      (x: TelegramHarness) => x.api.failNext("getUpdates", { status: 429, retryAfter: 42 }),
      42000,
      "getUpdates 429",
    ],
    [
      "a short 429",
      (x: TelegramHarness) => x.api.failNext("getUpdates", { status: 429, retryAfter: 3 }),
      10000,
      "getUpdates 429",
    ],
  ])("pauses after %s and then carries on", async (_, breakIt, pauseMs, problem) => {
    h = await telegramHarness();
    breakIt(h);
    h.api.sendText(ADA, CODE);
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs, problem });
    h.fake.handle("telegram_get_token", () => h.api.token);
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: 0 });
    expect(h.api.sent).toEqual([{ chatId: ADA, text: PAIRED_TEXT }]);
  });

  it("pauses on a 409 while another client holds a long poll, then carries on", async () => {
    h = await telegramHarness();
    const other = new AbortController();
    const competing = fetch(`${h.api.url}/bot${h.api.token}/getUpdates?timeout=50`, { signal: other.signal }).catch(
      () => null,
    );
    await h.api.waitForPoll();
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: TELEGRAM_PAUSE_MS, problem: "getUpdates 409" });
    other.abort();
    await competing;
    await h.api.waitFor(() => h.api.openPolls() === 0);
    h.api.sendText(ADA, CODE);
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: 0 });
    expect(h.api.sent).toHaveLength(1);
  });

  it("fails on an answer that is not ok", async () => {
    h = await telegramHarness({
      deps: { fetch: async () => new Response(JSON.stringify({ ok: false }), { status: 200 }) },
    });
    expect(await telegramLoopStep(h.channel)).toEqual({
      pauseMs: TELEGRAM_PAUSE_MS,
      problem: "telegram getUpdates not ok",
    });
  });

  it("keeps the token out of a network failure's text that quotes the address", async () => {
    h = await telegramHarness({
      deps: {
        fetch: async (input) => {
          throw new TypeError(`Could not connect to the server: ${input}`);
        },
      },
    });
    const step = await telegramLoopStep(h.channel);
    expect(step.pauseMs).toBe(TELEGRAM_PAUSE_MS);
    expect(step.problem).toContain("/bot[bot token]/getUpdates");
    expect(step.problem).not.toContain(h.api.token);
    expect(step.problem).not.toContain(h.api.token.split(":")[1]);
  });

  it("does not handle an update again when its answer failed, and asks again for the rest", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    const first = h.api.sendText(ADA, "first");
    const second = h.api.sendText(ADA, "second");
    h.api.failNext("sendMessage", { status: "drop" });
    const failed = await telegramLoopStep(h.channel);
    expect(failed.pauseMs).toBe(TELEGRAM_PAUSE_MS);
    expect(h.channel.run.offset).toBe(first + 1);
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: 0 });
    expect(h.api.sent).toEqual([{ chatId: ADA, text: "You said: second" }]);
    expect(h.channel.run.offset).toBe(second + 1);
    // The failed message stays in the history.
    expect(h.channel.run.history.map((m) => m.content)).toEqual([
      "first",
      "You said: first",
      "second",
      "You said: second",
    ]);
  });

  it("answers, after a restart, what was sent while the app was closed", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    h.api.sendText(ADA, "before");
    await telegramLoopStep(h.channel);
    // The next long poll confirms what was answered.
    await telegramLoopStep(h.channel);
    h.api.sendText(ADA, "while closed");
    const restarted = { ...h.channel, run: newTelegramRun() };
    await telegramLoopStep(restarted);
    expect(h.api.sent.map((m) => m.text)).toEqual(["You said: before", "You said: while closed"]);
    expect(restarted.run.history.map((m) => m.content)).toEqual(["while closed", "You said: while closed"]);
  });
});

describe("what the Channels section is told", () => {
  it.each([
    [
      "a revoked token",
      (x: TelegramHarness) => x.fake.handle("telegram_get_token", () => "7000000001:revoked"),
      UNAUTHORIZED_PROBLEM,
    ],
    ["a 401 answer", (x: TelegramHarness) => x.api.failNext("getUpdates", { status: 401 }), UNAUTHORIZED_PROBLEM],
    ["another poller", (x: TelegramHarness) => x.api.failNext("getUpdates", { status: 409 }), CONFLICT_PROBLEM],
    ["a server error", (x: TelegramHarness) => x.api.failNext("getUpdates", { status: 500 }), null],
    ["a network failure", (x: TelegramHarness) => x.api.failNext("getUpdates", { status: "drop" }), null],
  ])("after %s, until Telegram answers again", async (_, breakIt, shown) => {
    h = await telegramHarness();
    breakIt(h);
    await telegramLoopStep(h.channel);
    expect(h.pairing.getSnapshot().problem).toBe(shown);
    h.fake.handle("telegram_get_token", () => h.api.token);
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: 0 });
    expect(h.pairing.getSnapshot().problem).toBeNull();
  });

  it("forgets a problem once the channel is switched off", async () => {
    h = await telegramHarness();
    h.api.failNext("getUpdates", { status: 409 });
    await telegramLoopStep(h.channel);
    await h.fake.bridge.telegramSetConfig({ enabled: false });
    await telegramLoopStep(h.channel);
    expect(h.pairing.getSnapshot().problem).toBeNull();
  });
});

describe("the last handled update, kept across a restart", () => {
  it("answers nothing twice when the app stops in the middle of a batch", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    const ids = ["one", "two", "three"].map((text) => h.api.sendText(ADA, text));
    // The app stops while the answer to "two" is on its way.
    const stopped = { ...h.channel, deps: { ...h.channel.deps } };
    stopped.deps.fetch = (input, init) =>
      String(input).endsWith("/sendMessage") && String(init?.body).includes("You said: two")
        ? new Promise<Response>(() => {})
        : fetch(input, init);
    void telegramLoopStep(stopped);
    await h.api.waitFor(() => h.stored.lastUpdateId === ids[1]);
    expect(h.api.queued()).toEqual(ids); // Telegram still holds them all: none was confirmed

    const restarted = { ...h.channel, run: newTelegramRun() };
    expect(await telegramLoopStep(restarted)).toEqual({ pauseMs: 0 });
    expect(h.api.sent.map((m) => m.text)).toEqual(["You said: one", "You said: three"]);
    expect(h.api.requests.filter((r) => r.method === "getUpdates").at(-1)?.query.offset).toBe(String(ids[1]! + 1));
    expect(h.stored.lastUpdateId).toBe(ids[2]);
  });

  it("keeps the offset past skipped updates too, writing it once a batch when only they came", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    const photo = h.api.addUpdate(updates.photo(ADA));
    const edit = h.api.addUpdate(updates.edited(ADA, "fixed"));
    await telegramLoopStep(h.channel);
    expect(h.stored.lastUpdateId).toBe(edit);
    expect(h.fake.callsOf("telegram_set_config")).toEqual([{ lastUpdateId: edit }]);
    expect(photo).toBeLessThan(edit);
  });

  it("starts a new bot from its own first update", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA, lastUpdateId: 900_000_000 } });
    h.api.sendText(ADA, "old bot");
    await telegramLoopStep(h.channel);
    expect(h.api.sent).toEqual([]); // below the stored id: handled before the restart

    // The run last read another bot; the stored id went with the old token.
    await h.fake.bridge.telegramSetConfig({ botToken: "7000000002:other-bot" });
    await h.fake.bridge.telegramSetConfig({ botToken: h.api.token, enabled: true });
    h.api.knowChat(ADA);
    h.channel.run.bot = "7000000002";
    h.api.sendText(ADA, CODE);
    await telegramLoopStep(h.channel);
    expect(h.api.requests.filter((r) => r.method === "getUpdates").at(-1)?.query.offset).toBe("0");
    expect(h.api.sent.map((m) => m.text)).toEqual([PAIRED_TEXT]);
  });

  it("still answers when the update cannot be kept", async () => {
    h = await telegramHarness({ stored: { boundChatId: ADA } });
    h.fake.handle("telegram_set_config", () => {
      throw new Error("disk full");
    });
    h.api.sendText(ADA, "hello");
    expect(await telegramLoopStep(h.channel)).toEqual({ pauseMs: 0 });
    expect(h.api.sent.map((m) => m.text)).toEqual(["You said: hello"]);
  });
});

describe("telegramLoop", () => {
  it("keeps going through failures, pausing as each asks", async () => {
    let stopped = false;
    h = await telegramHarness({
      deps: {
        sleep: (ms) => {
          h.sleeps.push(ms);
          return stopped ? new Promise(() => {}) : Promise.resolve();
        },
      },
    });
    h.api.failNext("getUpdates", { status: 500 });
    h.api.failNext("getUpdates", { status: 429, retryAfter: 25 });
    h.api.sendText(ADA, CODE);
    void telegramLoop(h.channel);
    await h.api.waitForSent(1);
    stopped = true;
    expect(h.sleeps.slice(0, 2)).toEqual([10000, 25000]);
    expect(h.api.sent).toEqual([{ chatId: ADA, text: PAIRED_TEXT }]);
  });
});
