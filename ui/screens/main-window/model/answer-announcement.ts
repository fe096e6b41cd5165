import type { ChatMessage } from "../../../conversation/store";

/**
 * What a screen reader should say after the messages changed from `before` to `after`: the
 * answer that has just finished streaming, whole, or null. Pieces of a streaming answer, and
 * answers that were already complete (a conversation opened from the list), say nothing.
 */
export function answerAnnouncement(before: readonly ChatMessage[], after: readonly ChatMessage[]): string | null {
  const pending = new Set(before.filter((m) => m.role === "assistant" && m.pending).map((m) => m.id));
  if (pending.size === 0) return null;
  const finished = after.filter((m) => pending.has(m.id) && !m.pending);
  const texts = finished.map((m) => m.content.trim()).filter((text) => text !== "");
  return texts.length === 0 ? null : `Tolva answered: ${texts.join("\n\n")}`;
}
