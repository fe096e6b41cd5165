import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startTelegramBotApi, type TelegramBotApi } from "../../../tests/stand-ins/telegram/server.mjs";
import type { TelegramHttp } from "./telegram-bot-api";
import { sendTelegramText, splitTelegramText } from "./telegram-send-text";

const EMOJI = "😀";
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe("splitTelegramText", () => {
  it.each([
    ["a 9000-character answer", "a".repeat(9000), [4000, 4000, 1000]],
    ["exactly 4000", "a".repeat(4000), [4000]],
    ["4001", "a".repeat(4001), [4000, 1]],
    ["an emoji across the first cut", "a".repeat(3999) + EMOJI + "b".repeat(10), [3999, 12]],
    ["an emoji just before the cut", "a".repeat(3998) + EMOJI + "b", [4000, 1]],
    ["emoji only", EMOJI.repeat(4001), [4000, 4000, 2]],
    ["empty", "", []],
  ])("cuts %s", (_, text, lengths) => {
    const pieces = splitTelegramText(text);
    expect(pieces.map((p) => p.length)).toEqual(lengths);
    expect(pieces.join("")).toBe(text);
    // No piece starts or ends inside a pair.
    for (const piece of pieces) expect(piece).not.toMatch(LONE_SURROGATE);
  });
});

describe("sendTelegramText against the stand-in", () => {
  let api: TelegramBotApi;
  let sleeps: number[];
  let http: TelegramHttp;
  beforeEach(async () => {
    api = await startTelegramBotApi();
    api.knowChat(42);
    sleeps = [];
    http = { fetch: (input, init) => fetch(input, init), sleep: async (ms) => void sleeps.push(ms), apiBase: api.url };
  });
  afterEach(() => api.close());

  it("sends a long answer as pieces, in order, with an emoji at a cut kept whole", async () => {
    const text = "a".repeat(3999) + EMOJI + "b".repeat(5000);
    await sendTelegramText(http, api.token, 42, text);
    expect(api.sent.map((m) => m.text.length)).toEqual([3999, 4000, 1002]);
    expect(api.sent.map((m) => m.text).join("")).toBe(text);
    const request = api.requests[0]!;
    expect(request).toMatchObject({ httpMethod: "POST", method: "sendMessage", contentType: "application/json" });
    expect(JSON.parse(request.body)).toEqual({ chat_id: 42, text: "a".repeat(3999) });
  });

  it("sends (empty) for an empty answer", async () => {
    await sendTelegramText(http, api.token, 42, "");
    expect(api.sent).toEqual([{ chatId: 42, text: "(empty)" }]);
  });

  it("does not examine other error statuses: a refused piece is not retried", async () => {
    await sendTelegramText(http, api.token, 99, "nobody there");
    expect(api.sent).toEqual([]);
    expect(api.requests).toHaveLength(1);
  });

  it("waits as long as a 429 asks before sending the piece again", async () => {
    api.failNext("sendMessage", { status: 429, retryAfter: 7 });
    await sendTelegramText(http, api.token, 42, "hello");
    expect(sleeps).toEqual([7000]);
    expect(api.sent).toEqual([{ chatId: 42, text: "hello" }]);
  });

  it("gives up on a piece that stays rate-limited, carrying the wait", async () => {
    api.failNext("sendMessage", { status: 429, retryAfter: 30, times: 3 });
    await expect(sendTelegramText(http, api.token, 42, "hello")).rejects.toMatchObject({
      message: "sendMessage 429",
      retryAfterMs: 30000,
    });
    expect(sleeps).toEqual([30000, 30000]);
  });

  it("fails on a network failure, without the token in the error", async () => {
    api.failNext("sendMessage", { status: "drop" });
    const failing: TelegramHttp = {
      ...http,
      // A client whose error names the address it failed to reach.
      fetch: (input, init) =>
        fetch(input, init).catch((e: Error) => Promise.reject(new TypeError(`${e.message}: ${input}`))),
    };
    const error: Error = await sendTelegramText(failing, api.token, 42, "hello").then(
      () => new Error("sent"),
      (e: Error) => e,
    );
    expect(error.message).toContain("/bot[bot token]/sendMessage");
    expect(error.message).not.toContain(api.token);
    expect(error.message).not.toContain(api.token.split(":")[1]);
  });
});
