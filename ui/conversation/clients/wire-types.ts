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

/** An image a tool returned, in base64. */
export interface ToolResultImage {
  mimeType: string;
  data: string;
}

/** A tool result that carries images beside its text; the text already says what each image is. */
export interface ToolOutput {
  text: string;
  images: readonly ToolResultImage[];
}

/** What a tool call gives back: its text, or its text and images. */
export type ToolResult = string | ToolOutput;

/** Runs one tool call; resolves with the result or rejects with a reason. */
export type ToolExecutor = (name: string, args: Record<string, unknown>) => Promise<ToolResult>;

/** The text of a tool result, for clients and views that take text only. */
export function toolResultText(result: ToolResult): string {
  return typeof result === "string" ? result : result.text;
}
