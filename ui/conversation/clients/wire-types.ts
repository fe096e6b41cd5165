/** A chat message in the chat-completions form. */
export interface WireMessage {
  role: "system" | "user" | "assistant" | "tool";
  content: string | null;
  tool_calls?: WireToolCall[];
  tool_call_id?: string;
}

export interface WireToolCall {
  id: string;
  type: "function";
  function: { name: string; arguments: string };
}

export interface ToolSpec {
  type: "function";
  function: { name: string; description: string; parameters: Record<string, unknown> };
}

/**
 * What a chat-completions stream yields: a piece of the answer, a piece of the model's reasoning
 * (sent apart from the answer as `delta.reasoning_content`), or a tool about to run.
 */
export type ChatEvent =
  { type: "text"; delta: string } | { type: "reasoning"; delta: string } | { type: "tool"; name: string };

/** Runs one tool call; resolves with the result text or rejects with a reason. */
export type ToolExecutor = (name: string, args: Record<string, unknown>) => Promise<string>;
