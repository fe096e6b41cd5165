import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startModelApis, type ModelApis } from "../../../tests/stand-ins/model-apis/server.mjs";
import type { Credential } from "./account-types";
import { streamAnthropic } from "./stream-anthropic";
import type { WireMessage } from "./wire-types";

let api: ModelApis;
beforeAll(async () => {
  api = await startModelApis();
});
afterAll(() => api.close());
beforeEach(() => api.reset());

const key: Credential = { kind: "api-key", value: "sk-ant-1" };
const messages: WireMessage[] = [
  { role: "system", content: "one" },
  { role: "user", content: "hi" },
  { role: "system", content: "two" },
  { role: "assistant", content: "hello", tool_calls: [] },
  { role: "tool", content: "dropped", tool_call_id: "x" },
  { role: "user", content: "again" },
];

async function collect(credential: Credential, sent: WireMessage[]): Promise<string[]> {
  const pieces: string[] = [];
  await streamAnthropic(credential, sent, (text) => pieces.push(text), api.url);
  return pieces;
}

describe("streamAnthropic", () => {
  it("streams the text pieces and sends the request in its fixed form", async () => {
    api.scriptAnthropic({ text: ["Hel", "lo"] });
    expect(await collect(key, messages)).toEqual(["Hel", "lo"]);
    const sent = api.posts()[0]!;
    expect(sent.path).toBe("/v1/messages");
    expect(Object.keys(sent.body)).toEqual(["model", "max_tokens", "stream", "system", "messages"]);
    expect(sent.body).toEqual({
      model: "claude-sonnet-5",
      max_tokens: 8192,
      stream: true,
      system: "one\ntwo",
      messages: [
        { role: "user", content: "hi" },
        { role: "assistant", content: "hello" },
        { role: "user", content: "again" },
      ],
    });
  });

  it.each<[string, Credential, Record<string, string | undefined>]>([
    ["api key", key, { "x-api-key": "sk-ant-1", authorization: undefined, "anthropic-beta": undefined }],
    [
      "subscription token",
      { kind: "subscription-token", value: "tok" },
      { "x-api-key": undefined, authorization: "Bearer tok", "anthropic-beta": "oauth-2025-04-20" },
    ],
  ])("sends the headers of a %s", async (_name, credential, expected) => {
    await collect(credential, messages);
    const headers = api.posts()[0]!.headers;
    expect(headers).toMatchObject({
      "content-type": "application/json",
      "anthropic-version": "2023-06-01",
      "anthropic-dangerous-direct-browser-access": "true",
    });
    for (const [name, value] of Object.entries(expected)) expect(headers[name]).toBe(value);
  });

  it("leaves out the system member when there is no system text", async () => {
    await collect(key, [{ role: "user", content: "hi" }]);
    expect(Object.keys(api.posts()[0]!.body)).toEqual(["model", "max_tokens", "stream", "messages"]);
  });

  it("fails on an error event and keeps the text already passed on", async () => {
    api.scriptAnthropic({ text: ["par"], errorEvent: "Overloaded" });
    const pieces: string[] = [];
    await expect(streamAnthropic(key, messages, (t) => pieces.push(t), api.url)).rejects.toThrow(
      "anthropic error: Overloaded",
    );
    expect(pieces).toEqual(["par"]);
  });

  it("fails with status, status text and body on a refused request", async () => {
    api.scriptAnthropic({ status: 500, error: "busy" });
    await expect(collect(key, messages)).rejects.toThrow(
      'anthropic error: 500 Internal Server Error {"type":"error","error":{"type":"api_error","message":"busy"}}',
    );
  });

  it("fails when the connection drops half-way", async () => {
    api.scriptAnthropic({ text: ["a", "b", "c"], cutAfter: 4 });
    await expect(collect(key, messages)).rejects.toThrow();
  });
});
