import { ANTHROPIC_API_BASE } from "../../config";
import type { Credential } from "./account-types";
import { readSseData } from "./read-sse-data";
import type { WireMessage } from "./wire-types";

export const ANTHROPIC_MESSAGES_PATH = "/v1/messages";
export const ANTHROPIC_MODEL = "claude-sonnet-5";

/** Streams an answer from the Anthropic Messages API, passing each text piece to `onText`. */
export async function streamAnthropic(
  credential: Credential,
  messages: readonly WireMessage[],
  onText: (text: string) => void,
  apiBase: string = ANTHROPIC_API_BASE,
): Promise<void> {
  const system = messages
    .filter((m) => m.role === "system")
    .map((m) => m.content ?? "")
    .join("\n");
  const body: Record<string, unknown> = { model: ANTHROPIC_MODEL, max_tokens: 8192, stream: true };
  if (system !== "") body.system = system;
  body.messages = messages
    .filter((m) => m.role === "user" || m.role === "assistant")
    .map((m) => ({ role: m.role, content: m.content }));

  const response = await fetch(apiBase + ANTHROPIC_MESSAGES_PATH, {
    method: "POST",
    headers: anthropicHeaders(credential),
    body: JSON.stringify(body),
  });
  if (!response.ok || !response.body) {
    const text = await response.text().catch(() => "");
    throw new Error(`anthropic error: ${response.status} ${response.statusText} ${text}`.trim());
  }

  for await (const payload of readSseData(response.body)) {
    const event = JSON.parse(payload) as {
      type?: unknown;
      error?: { message?: unknown };
      delta?: { type?: unknown; text?: unknown };
    };
    if (event.type === "error") {
      const message = event.error?.message;
      throw new Error(`anthropic error: ${typeof message === "string" ? message : payload}`);
    }
    if (event.type === "content_block_delta" && event.delta?.type === "text_delta") {
      const text = event.delta.text;
      if (typeof text === "string" && text !== "") onText(text);
    }
  }
}

function anthropicHeaders(credential: Credential): Record<string, string> {
  const headers: Record<string, string> = { "content-type": "application/json" };
  if (credential.kind === "subscription-token") {
    headers.authorization = `Bearer ${credential.value}`;
    headers["anthropic-beta"] = "oauth-2025-04-20";
  } else {
    headers["x-api-key"] = credential.value;
  }
  headers["anthropic-version"] = "2023-06-01";
  headers["anthropic-dangerous-direct-browser-access"] = "true";
  return headers;
}
