import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startModelApis, type ModelApis } from "../../../tests/stand-ins/model-apis/server.mjs";
import { streamChat } from "./stream-chat";
import { streamOpenAiAccount } from "./stream-open-ai-account";
import type { ChatEvent, ToolExecutor, ToolResult, ToolSpec, WireMessage } from "./wire-types";

const history: WireMessage[] = [{ role: "user", content: "show me" }];
const shot: ToolSpec = {
  type: "function",
  function: { name: "files__screenshot", description: "", parameters: { type: "object", properties: {} } },
};
const png = { mimeType: "image/png", data: "iVBORw0KGgo=" };
const gif = { mimeType: "image/gif", data: "R0lGODlh" };
const pngUrl = { type: "image_url", image_url: { url: "data:image/png;base64,iVBORw0KGgo=" } };
const gifUrl = { type: "image_url", image_url: { url: "data:image/gif;base64,R0lGODlh" } };
const caption = (id: string) => ({
  type: "text",
  text: `The images that tool call ${id} (files__screenshot) returned:`,
});
const errorJson = '{"content":[{"type":"text","text":"no such file"}],"isError":true}';

type Client = (api: ModelApis, execute: ToolExecutor, tools?: ToolSpec[]) => AsyncGenerator<ChatEvent>;
// The local engine is started without an image projector, so its client sends text only.
const localEngine: Client = (api, execute, tools = [shot]) =>
  streamChat(api.url, history, tools, execute, { headers: { authorization: "Bearer engine-key" } });
const openAiAccount: Client = (api, execute, tools = [shot]) =>
  streamOpenAiAccount({ kind: "api-key", value: "sk-1" }, history, tools, execute, api.url);

async function drain(events: AsyncGenerator<ChatEvent>): Promise<string> {
  let text = "";
  for await (const event of events) if (event.type === "text") text += event.delta;
  return text;
}

/** What the second request carried after the model's tool calls. */
function afterCalls(api: ModelApis): unknown[] {
  const posts = api.posts();
  expect(posts).toHaveLength(2);
  return posts[1]!.body.messages.slice(history.length + 1);
}

describe("tool results as each chat-completions client sends them", () => {
  let api: ModelApis;
  beforeAll(async () => {
    api = await startModelApis();
  });
  afterAll(() => api.close());
  beforeEach(() => api.reset());

  const outcomes: Array<[string, () => Promise<ToolResult>, unknown[], unknown[]]> = [
    [
      "text only",
      async () => "42 files",
      [{ role: "tool", tool_call_id: "c1", content: "42 files" }],
      [{ role: "tool", tool_call_id: "c1", content: "42 files" }],
    ],
    [
      "text and images",
      async () => ({ text: "two shots\n[image image/png, 8 bytes]\n[image image/gif, 6 bytes]", images: [png, gif] }),
      [
        {
          role: "tool",
          tool_call_id: "c1",
          content: "two shots\n[image image/png, 8 bytes]\n[image image/gif, 6 bytes]",
        },
      ],
      [
        {
          role: "tool",
          tool_call_id: "c1",
          content: "two shots\n[image image/png, 8 bytes]\n[image image/gif, 6 bytes]",
        },
        { role: "user", content: [caption("c1"), pngUrl, gifUrl] },
      ],
    ],
    [
      "an image only",
      async () => ({ text: "[image image/png, 8 bytes]", images: [png] }),
      [{ role: "tool", tool_call_id: "c1", content: "[image image/png, 8 bytes]" }],
      [
        { role: "tool", tool_call_id: "c1", content: "[image image/png, 8 bytes]" },
        { role: "user", content: [caption("c1"), pngUrl] },
      ],
    ],
    [
      "a result marked as an error",
      async () => {
        throw new Error(`tool reported an error: ${errorJson}`);
      },
      [{ role: "tool", tool_call_id: "c1", content: `Tool error: tool reported an error: ${errorJson}` }],
      [{ role: "tool", tool_call_id: "c1", content: `Tool error: tool reported an error: ${errorJson}` }],
    ],
  ];

  describe.each<[string, Client, 2 | 3]>([
    ["the local engine", localEngine, 2],
    ["an OpenAI account", openAiAccount, 3],
  ])("%s", (_name, client, column) => {
    it.each(outcomes)("sends %s in the form the API takes", async (_outcome, result, ...expected) => {
      api.scriptOpenAi({ toolCalls: [{ id: "c1", name: "files__screenshot" }] }, { text: ["Seen."] });
      expect(await drain(client(api, result))).toBe("Seen.");
      expect(afterCalls(api)).toEqual(expected[column - 2]);
    });
  });

  it("puts the images of a round after all its tool messages, each under its own call", async () => {
    api.scriptOpenAi(
      {
        toolCalls: [
          { id: "a", name: "files__screenshot" },
          { id: "b", name: "files__screenshot" },
          { id: "c", name: "files__screenshot" },
        ],
      },
      { text: ["Both."] },
    );
    const results: ToolResult[] = [
      { text: "[image image/png, 8 bytes]", images: [png] },
      "no picture",
      { text: "g", images: [gif] },
    ];
    let next = 0;
    expect(await drain(openAiAccount(api, async () => results[next++]!))).toBe("Both.");
    expect(afterCalls(api)).toEqual([
      { role: "tool", tool_call_id: "a", content: "[image image/png, 8 bytes]" },
      { role: "tool", tool_call_id: "b", content: "no picture" },
      { role: "tool", tool_call_id: "c", content: "g" },
      { role: "user", content: [caption("a"), pngUrl, caption("c"), gifUrl] },
    ]);
  });

  it("is refused by the API when a tool message carries an image", async () => {
    const post = (messages: unknown[]) =>
      fetch(`${api.url}/v1/chat/completions`, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: "Bearer sk-1" },
        body: JSON.stringify({ model: "m", stream: true, messages }),
      });
    const call = {
      role: "assistant",
      content: null,
      tool_calls: [{ id: "x", type: "function", function: { name: "t", arguments: "{}" } }],
    };
    const refused = [
      [call, { role: "tool", tool_call_id: "x", content: [pngUrl] }],
      [call, { role: "user", content: [pngUrl] }, { role: "tool", tool_call_id: "x", content: "late" }],
      [{ role: "user", content: [{ type: "image_url", image_url: { url: "data:text/html;base64,PGI+" } }] }],
    ];
    for (const messages of refused) expect((await post(messages)).status).toBe(400);
    const accepted = await post([
      call,
      { role: "tool", tool_call_id: "x", content: "ok" },
      { role: "user", content: [pngUrl] },
    ]);
    expect(accepted.status).toBe(200);
    await accepted.text();
  });
});
