import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  CONFLICT,
  startTelegramBotApi,
  updates,
  type TelegramBotApi,
} from "../../../tests/stand-ins/telegram/server.mjs";

// The stand-in Bot API answers as the real service does for everything the channel relies on.
let api: TelegramBotApi;
beforeEach(async () => {
  api = await startTelegramBotApi({ pollSecondMs: 5 });
});
afterEach(() => api.close());

const method = (name: string, token = api.token) => `${api.url}/bot${token}/${name}`;

async function call(name: string, query = "", token?: string): Promise<{ status: number; body: any }> {
  const response = await fetch(method(name, token) + query);
  return { status: response.status, body: await response.json() };
}

async function post(name: string, body: unknown): Promise<{ status: number; body: any }> {
  const response = await fetch(method(name), {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

describe("getUpdates", () => {
  it("holds a long poll until an update arrives, then answers at once", async () => {
    const poll = call("getUpdates", "?timeout=50&offset=0");
    await api.waitForPoll();
    expect(api.openPolls()).toBe(1);
    const id = api.sendText(42, "hello");
    const { status, body } = await poll;
    expect(status).toBe(200);
    expect(body).toEqual({ ok: true, result: [{ update_id: id, ...updates.text(42, "hello", expect.any(Number)) }] });
  });

  it("answers an empty list when the timeout passes, and at once without a timeout", async () => {
    expect(await call("getUpdates", "?timeout=1")).toEqual({ status: 200, body: { ok: true, result: [] } });
    expect(await call("getUpdates")).toEqual({ status: 200, body: { ok: true, result: [] } });
  });

  it("drops every update before the offset and keeps the rest for the next call", async () => {
    const [a, b, c] = [api.sendText(1, "a"), api.sendText(1, "b"), api.sendText(1, "c")];
    const all = await call("getUpdates", "?offset=0");
    expect(all.body.result.map((u: any) => u.update_id)).toEqual([a, b, c]);
    // Offset 0 confirms nothing.
    expect(api.queued()).toEqual([a, b, c]);
    const rest = await call("getUpdates", `?offset=${b}`);
    expect(rest.body.result.map((u: any) => u.update_id)).toEqual([b, c]);
    expect(api.queued()).toEqual([b, c]);
    expect((await call("getUpdates", "?offset=0")).body.result.map((u: any) => u.update_id)).toEqual([b, c]);
    expect((await call("getUpdates", `?offset=${c + 1}`)).body.result).toEqual([]);
  });

  it("answers a second getUpdates 409 while one is open, and the open one still gets the update", async () => {
    const first = call("getUpdates", "?timeout=50");
    await api.waitForPoll();
    const second = await call("getUpdates", "?timeout=50");
    expect(second).toEqual({ status: 409, body: { ok: false, error_code: 409, description: CONFLICT } });
    api.sendText(7, "still here");
    expect((await first).body.result[0].message.text).toBe("still here");
  });

  it("serves updates in the real shapes: edits, photos without text, membership changes, groups", async () => {
    api.addUpdate(updates.edited(5, "fixed typo"));
    api.addUpdate(updates.photo(5, "a cat"));
    api.addUpdate(updates.myChatMember(-100200300));
    api.sendText(-100200300, "hi from the group");
    const [edited, photo, member, group] = (await call("getUpdates")).body.result;
    expect(edited.message).toBeUndefined();
    expect(edited.edited_message).toMatchObject({ chat: { id: 5, type: "private" }, text: "fixed typo" });
    expect(photo.message.text).toBeUndefined();
    expect(photo.message.caption).toBe("a cat");
    expect(photo.message.photo.length).toBeGreaterThan(0);
    expect(member.message).toBeUndefined();
    expect(member.my_chat_member).toMatchObject({
      chat: { id: -100200300, type: "group" },
      new_chat_member: { status: "member" },
    });
    expect(group.message).toMatchObject({ chat: { id: -100200300, type: "group" }, text: "hi from the group" });
  });
});

describe("sendMessage", () => {
  beforeEach(() => {
    api.knowChat(42);
    api.knowChat(-100200300);
  });

  it("sends to a chat the bot knows, group chats included, and answers the message", async () => {
    const { status, body } = await post("sendMessage", { chat_id: -100200300, text: "hello group" });
    expect(status).toBe(200);
    expect(body.ok).toBe(true);
    expect(body.result).toMatchObject({ chat: { id: -100200300 }, text: "hello group", from: { is_bot: true } });
    expect(api.sent).toEqual([{ chatId: -100200300, text: "hello group" }]);
  });

  it.each([
    ["a text over 4096 UTF-16 units", { chat_id: 42, text: "x".repeat(4097) }, "Bad Request: message is too long"],
    ["2049 emoji (4098 units)", { chat_id: 42, text: "😀".repeat(2049) }, "Bad Request: message is too long"],
    ["an empty text", { chat_id: 42, text: "" }, "Bad Request: message text is empty"],
    ["a text of spaces", { chat_id: 42, text: "   " }, "Bad Request: message text is empty"],
    ["no text", { chat_id: 42 }, "Bad Request: message text is empty"],
    ["an unknown chat", { chat_id: 99, text: "hi" }, "Bad Request: chat not found"],
    ["half an emoji", { chat_id: 42, text: "ok \ud83d" }, "Bad Request: strings must be encoded in UTF-8"],
  ])("answers 400 for %s", async (_, body, description) => {
    expect(await post("sendMessage", body)).toEqual({
      status: 400,
      body: { ok: false, error_code: 400, description },
    });
    expect(api.sent).toEqual([]);
  });

  it("takes exactly 4096 units, emoji counted as two", async () => {
    expect((await post("sendMessage", { chat_id: 42, text: "x".repeat(4096) })).status).toBe(200);
    expect((await post("sendMessage", { chat_id: 42, text: "😀".repeat(2048) })).status).toBe(200);
  });
});

describe("sendChatAction", () => {
  beforeEach(() => api.knowChat(42));

  it("shows typing in a chat the bot knows", async () => {
    expect(await post("sendChatAction", { chat_id: 42, action: "typing" })).toEqual({
      status: 200,
      body: { ok: true, result: true },
    });
    expect(api.actions).toEqual([{ chatId: 42, action: "typing" }]);
  });

  it.each([
    [
      "an action it does not know",
      { chat_id: 42, action: "dancing" },
      "Bad Request: wrong parameter action in request",
    ],
    ["no action", { chat_id: 42 }, "Bad Request: wrong parameter action in request"],
    ["an unknown chat", { chat_id: 99, action: "typing" }, "Bad Request: chat not found"],
    ["no chat", { action: "typing" }, "Bad Request: chat_id is empty"],
  ])("answers 400 for %s", async (_, body, description) => {
    expect(await post("sendChatAction", body)).toEqual({
      status: 400,
      body: { ok: false, error_code: 400, description },
    });
    expect(api.actions).toEqual([]);
  });
});

describe("errors", () => {
  it("answers a wrong token 401 Unauthorized", async () => {
    expect(await call("getUpdates", "", "123:wrong")).toEqual({
      status: 401,
      body: { ok: false, error_code: 401, description: "Unauthorized" },
    });
  });

  it("forces 500 and 429 with retry_after on the next calls only", async () => {
    api.failNext("getUpdates", { status: 500 });
    api.failNext("sendMessage", { status: 429, retryAfter: 12 });
    expect(await call("getUpdates")).toEqual({
      status: 500,
      body: { ok: false, error_code: 500, description: "Internal Server Error" },
    });
    api.knowChat(1);
    expect(await post("sendMessage", { chat_id: 1, text: "x" })).toEqual({
      status: 429,
      body: {
        ok: false,
        error_code: 429,
        description: "Too Many Requests: retry after 12",
        parameters: { retry_after: 12 },
      },
    });
    expect((await call("getUpdates")).status).toBe(200);
    expect((await post("sendMessage", { chat_id: 1, text: "x" })).status).toBe(200);
  });

  it("can cut the connection instead of answering", async () => {
    api.failNext("getUpdates", { status: "drop" });
    await expect(fetch(method("getUpdates"))).rejects.toThrow();
  });

  it("lets the page call it from another origin", async () => {
    const preflight = await fetch(method("sendMessage"), {
      method: "OPTIONS",
      headers: {
        origin: "tolva://app",
        "access-control-request-method": "POST",
        "access-control-request-headers": "content-type",
      },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe("*");
    expect(preflight.headers.get("access-control-allow-headers")).toContain("content-type");
    const answer = await fetch(method("getUpdates"));
    expect(answer.headers.get("access-control-allow-origin")).toBe("*");
  });
});

describe("test hooks over HTTP", () => {
  it("queue updates, force errors and wait for sent messages", async () => {
    const hook = (path: string, body?: unknown) =>
      fetch(`${api.url}/_test/${path}`, body === undefined ? {} : { method: "POST", body: JSON.stringify(body) }).then(
        (r) => r.json(),
      );
    const { update_id } = await hook("updates", { chatId: 42, text: "hi" });
    expect((await call("getUpdates")).body.result.map((u: any) => u.update_id)).toEqual([update_id]);
    await hook("fail", { method: "sendMessage", status: 429, retryAfter: 2 });
    expect((await post("sendMessage", { chat_id: 42, text: "a" })).status).toBe(429);
    const waiting = hook("wait?sent=1");
    await post("sendMessage", { chat_id: 42, text: "b" });
    expect(await waiting).toMatchObject({ sent: [{ chatId: 42, text: "b" }], openPolls: 0 });
  });
});
