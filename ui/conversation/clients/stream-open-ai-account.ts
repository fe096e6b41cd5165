import { OPENAI_API_BASE } from "../../config";
import type { Credential } from "./account-types";
import { CHAT_COMPLETIONS_PATH, streamChat } from "./stream-chat";
import type { ChatEvent, ToolExecutor, ToolSpec, WireMessage } from "./wire-types";

export const OPENAI_ACCOUNT_MODEL = "gpt-5.2-mini";

/**
 * The tool loop against a connected OpenAI account; any credential is sent as a bearer token. The
 * account's model reads images, so tool results' images are sent to it.
 */
export function streamOpenAiAccount(
  credential: Credential,
  messages: readonly WireMessage[],
  tools: readonly ToolSpec[],
  execute: ToolExecutor,
  apiBase: string = OPENAI_API_BASE,
): AsyncGenerator<ChatEvent> {
  return streamChat(apiBase, messages, tools, execute, {
    endpoint: apiBase + CHAT_COMPLETIONS_PATH,
    headers: { authorization: `Bearer ${credential.value}` },
    model: OPENAI_ACCOUNT_MODEL,
    acceptsImages: true,
  });
}
