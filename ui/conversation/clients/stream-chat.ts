import { errorText } from "../../bridge";
import { readSseData } from "./read-sse-data";
import type { ChatEvent, ToolExecutor, ToolResult, ToolSpec, WireMessage } from "./wire-types";

export const CHAT_COMPLETIONS_PATH = "/v1/chat/completions";
export const MAX_MODEL_REQUESTS = 6;
export const TOO_MANY_TOOL_CALLS = "\n\n(Stopped: too many tool calls in a row.)";

export interface StreamChatOptions {
  /** Full address to post to; by default the base address plus the chat-completions path. */
  endpoint?: string;
  headers?: Record<string, string>;
  model?: string;
  /**
   * Awaited before each request; a rejection ends the stream with its error. The local engine's
   * callers check here that the engine they were given still runs: once it has ended another
   * program may hold its port, and each later request of a turn carries the whole conversation.
   */
  beforeRequest?: () => Promise<void>;
  /**
   * Whether the model takes images: tool results' images are then sent as a user message after
   * the tool messages (which take text only). Without it the model reads only the result's text.
   */
  acceptsImages?: boolean;
}

/** A content part of a user message in the chat-completions form. */
export type UserContentPart = { type: "text"; text: string } | { type: "image_url"; image_url: { url: string } };

/** The messages of a request: the conversation's, and user messages that carry tool results' images. */
type RequestMessage = WireMessage | { role: "user"; content: UserContentPart[] };

interface CallAccumulator {
  id: string;
  name: string;
  arguments: string;
}

/**
 * Streams a chat-completions answer and runs the tools the model asks for, feeding their results
 * back, for at most six model requests.
 */
export async function* streamChat(
  baseUrl: string,
  messages: readonly WireMessage[],
  tools: readonly ToolSpec[],
  execute: ToolExecutor,
  options: StreamChatOptions = {},
): AsyncGenerator<ChatEvent> {
  const endpoint = options.endpoint ?? baseUrl + CHAT_COMPLETIONS_PATH;
  const working: RequestMessage[] = [...messages];

  for (let request = 0; request < MAX_MODEL_REQUESTS; request++) {
    await options.beforeRequest?.();
    const response = await fetch(endpoint, {
      method: "POST",
      headers: { "content-type": "application/json", ...options.headers },
      body: JSON.stringify(requestBody(working, tools, options.model)),
    });
    if (!response.ok || !response.body) {
      throw new Error(`engine error: ${response.status} ${await response.text()}`);
    }

    let text = "";
    let finishReason: string | null = null;
    const calls = new Map<number, CallAccumulator>();
    for await (const payload of readSseData(response.body)) {
      const choice = firstChoice(JSON.parse(payload));
      if (!choice) continue;
      if (typeof choice.finish_reason === "string") finishReason = choice.finish_reason;
      const delta = isObject(choice.delta) ? choice.delta : {};
      // Reasoning is shown but never sent back to the model with the tool results.
      if (typeof delta.reasoning_content === "string" && delta.reasoning_content !== "") {
        yield { type: "reasoning", delta: delta.reasoning_content };
      }
      if (typeof delta.content === "string" && delta.content !== "") {
        text += delta.content;
        yield { type: "text", delta: delta.content };
      }
      if (Array.isArray(delta.tool_calls)) {
        for (const piece of delta.tool_calls) if (isObject(piece)) addCallPiece(calls, piece);
      }
    }

    if (finishReason !== "tool_calls" || calls.size === 0) return;

    const ordered = [...calls.entries()].sort(([a], [b]) => a - b).map(([, call]) => call);
    working.push({
      role: "assistant",
      content: text === "" ? null : text,
      tool_calls: ordered.map((call) => ({
        id: call.id,
        type: "function",
        function: { name: call.name, arguments: call.arguments },
      })),
    });
    const pictured: UserContentPart[] = [];
    for (const call of ordered) {
      yield { type: "tool", name: call.name };
      const result = await runCall(call, execute);
      if (typeof result === "string") {
        working.push({ role: "tool", tool_call_id: call.id, content: result });
        continue;
      }
      working.push({ role: "tool", tool_call_id: call.id, content: result.text });
      if (options.acceptsImages && result.images.length > 0) pictured.push(...imageParts(call, result));
    }
    // Every call must be answered by a tool message before anything else follows the assistant message.
    if (pictured.length > 0) working.push({ role: "user", content: pictured });
  }
  yield { type: "text", delta: TOO_MANY_TOOL_CALLS };
}

function imageParts(call: CallAccumulator, result: Exclude<ToolResult, string>): UserContentPart[] {
  return [
    { type: "text", text: `The images that tool call ${call.id} (${call.name}) returned:` },
    ...result.images.map((image): UserContentPart => ({
      type: "image_url",
      image_url: { url: `data:${image.mimeType};base64,${image.data}` },
    })),
  ];
}

function requestBody(messages: RequestMessage[], tools: readonly ToolSpec[], model: string | undefined) {
  const body: Record<string, unknown> = { messages, stream: true };
  if (model) {
    body.model = model;
    body.max_completion_tokens = 2048;
  } else {
    body.max_tokens = 1024;
  }
  if (tools.length > 0) body.tools = tools;
  return body;
}

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function firstChoice(payload: unknown): JsonObject | null {
  if (!isObject(payload) || !Array.isArray(payload.choices)) return null;
  const first: unknown = payload.choices[0];
  return isObject(first) ? first : null;
}

function addCallPiece(calls: Map<number, CallAccumulator>, piece: JsonObject): void {
  const index = typeof piece.index === "number" ? piece.index : 0;
  let call = calls.get(index);
  if (!call) {
    call = { id: "", name: "", arguments: "" };
    calls.set(index, call);
  }
  if (typeof piece.id === "string" && piece.id !== "") call.id = piece.id;
  const fn = isObject(piece.function) ? piece.function : {};
  if (typeof fn.name === "string") call.name += fn.name;
  if (typeof fn.arguments === "string") call.arguments += fn.arguments;
}

async function runCall(call: CallAccumulator, execute: ToolExecutor): Promise<ToolResult> {
  try {
    const parsed: unknown = call.arguments === "" ? {} : JSON.parse(call.arguments);
    return await execute(call.name, parsed as Record<string, unknown>);
  } catch (error) {
    return `Tool error: ${errorText(error)}`;
  }
}
