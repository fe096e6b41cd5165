import type { Conversation } from "./chat-types";

/** Where conversations were kept before they moved to IndexedDB: one JSON list in local storage. */
export const CONVERSATIONS_KEY = "tolva.conversations.v1";

export type LegacyStorage = Pick<Storage, "getItem" | "removeItem">;

/**
 * The conversations still kept under the old key: null when there is no key, or when its text
 * cannot be read as a list (it is then left alone rather than thrown away).
 */
export function readLegacyConversations(storage: LegacyStorage): Conversation[] | null {
  let text: string | null;
  try {
    text = storage.getItem(CONVERSATIONS_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  return Array.isArray(parsed) ? parsed.filter(isConversationLike) : null;
}

export function isConversationLike(value: unknown): value is Conversation {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Partial<Conversation>;
  return typeof record.id === "string" && Array.isArray(record.messages);
}
