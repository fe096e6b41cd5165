// Model clients: the accounts they use, the wire types, and the SSE stream layers.
export { accountCredential } from "./account-credential";
export type { AccountFields, PolicyFields } from "./account-types";
export { confirmEngine, ENGINE_GONE, engineAuthHeaders } from "./engine-auth";
export { readSseData } from "./read-sse-data";
export { streamAnthropic } from "./stream-anthropic";
export { CHAT_COMPLETIONS_PATH, streamChat } from "./stream-chat";
export { streamOpenAiAccount } from "./stream-open-ai-account";
export { toolResultText } from "./wire-types";
export type {
  ChatEvent,
  ToolExecutor,
  ToolOutput,
  ToolResult,
  ToolResultImage,
  ToolSpec,
  WireMessage,
} from "./wire-types";
