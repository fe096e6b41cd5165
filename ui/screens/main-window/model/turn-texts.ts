import { formatDuration, toolDisplayName } from "../../../capabilities/tools";
import type { Activity, ChatMessage, ToolStep } from "../../../conversation/store";

/** The status line's words for what the turn is doing. */
export function activityText(activity: Activity): string {
  switch (activity.activity) {
    case "thinking":
      return "Thinking…";
    case "writing":
      return "Writing…";
    case "tool":
      return `Running ${activity.detail ? toolDisplayName(activity.detail) : "a tool"}…`;
    case "approval":
      return "Waiting for your approval";
  }
}

/** The label of an answer's folded reasoning. */
export function reasoningFoldLabel(message: Pick<ChatMessage, "pending" | "reasoningMs">, open: boolean): string {
  if (message.pending && open) return "Thinking…";
  if (message.reasoningMs !== undefined) return `Thought for ${formatDuration(message.reasoningMs)}`;
  return "Thought about this";
}

/** A tool step's one-line summary: its label, or why it did not run or failed. */
export function stepSummary(step: Pick<ToolStep, "status" | "error" | "label">): string {
  if (step.status === "denied") return "Denied - not run";
  if (step.status === "failed") return step.error?.split("\n")[0] || "Failed";
  return step.label;
}

/** A tool step's time: running, or how long it took once it has ended. */
export function stepTime(step: Pick<ToolStep, "status" | "durationMs">): string {
  if (step.status === "running") return "running…";
  return step.durationMs !== undefined ? formatDuration(step.durationMs) : "";
}
