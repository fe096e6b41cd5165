import type { ChatMessage, Conversation } from "../store";

export type ExportFormat = "markdown" | "json";

const EXTENSION: Record<ExportFormat, string> = { markdown: "md", json: "json" };

/** The day of a time, as 2026-03-14, the same in every locale so an export reads alike anywhere. */
function day(ms: number): string {
  return Number.isFinite(ms) ? new Date(ms).toISOString().slice(0, 10) : "";
}

function speaker(message: ChatMessage): string {
  return message.role === "user" ? "You" : "Tolva";
}

/** A fence longer than any run of backticks in the text, so the text cannot close it. */
function fenceFor(text: string): string {
  const longest = Math.max(2, ...[...text.matchAll(/`+/g)].map((m) => m[0].length));
  return "`".repeat(longest + 1);
}

function messageMarkdown(message: ChatMessage): string {
  const parts = [`### ${speaker(message)}`, "", message.content.trim() || "_(no text)_"];
  for (const step of message.steps ?? []) {
    const outcome = step.error ?? step.result ?? "";
    parts.push("", `> Tool: ${step.label || step.name} - ${step.status}`);
    if (outcome) {
      const fence = fenceFor(outcome);
      parts.push("", `${fence}text`, outcome, fence);
    }
  }
  return parts.join("\n");
}

/** One conversation as a Markdown document: its title, its day, and each message under its speaker. */
export function conversationMarkdown(conversation: Conversation): string {
  const title = conversation.title.replace(/\s+/g, " ").trim() || "Untitled";
  const header = [`## ${title}`, "", `_${day(conversation.createdAt)}_`];
  return [header.join("\n"), ...conversation.messages.map(messageMarkdown)].join("\n\n") + "\n";
}

/** Conversations as one file's content in the given format. */
export function exportContent(conversations: readonly Conversation[], format: ExportFormat, now: number): string {
  if (format === "json") {
    return `${JSON.stringify({ app: "Tolva", exportedAt: now, conversations }, null, 2)}\n`;
  }
  const body = conversations.map(conversationMarkdown).join("\n---\n\n");
  return `# Tolva conversations\n\n_Exported ${day(now)}_\n\n${body}`;
}

/** A file name to suggest: the title's words for one conversation, a fixed name for all. */
export function exportFileName(conversations: readonly Conversation[], format: ExportFormat): string {
  const extension = EXTENSION[format];
  if (conversations.length !== 1) return `tolva-conversations.${extension}`;
  const words = (conversations[0]?.title ?? "")
    .normalize("NFKD")
    .replace(/\p{M}+/gu, "")
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "")
    .toLowerCase()
    .slice(0, 60)
    .replace(/-+$/, "");
  return `tolva-${words || "conversation"}.${extension}`;
}
