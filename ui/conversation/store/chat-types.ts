import type { MessageRoute } from "../routing";

export type ToolStepStatus = "awaiting" | "running" | "done" | "failed" | "denied";

/** One tool call of a turn, shown inside the answer and stored with it. */
export interface ToolStep {
  id: string;
  name: string;
  label: string;
  args: Record<string, unknown>;
  sideEffect: boolean;
  status: ToolStepStatus;
  note?: string;
  result?: string;
  /** Images the tool returned, in base64, shown in the chat. */
  images?: { mimeType: string; data: string }[];
  error?: string;
  durationMs?: number;
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  pending?: boolean;
  reasoning?: string;
  reasoningMs?: number;
  steps?: ToolStep[];
  route?: MessageRoute;
}

export interface Conversation {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  messages: ChatMessage[];
  agentId: string | null;
}

/** The live status of a running turn; null when no turn runs. */
export interface Activity {
  activity: "thinking" | "approval" | "tool" | "writing";
  detail?: string;
}
