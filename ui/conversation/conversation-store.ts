import type { Conversation } from "./chat-types";

export const CONVERSATIONS_KEY = "tolva.conversations.v1";
export const MAX_CONVERSATIONS = 100;

/** The part of the web view's local storage the store uses. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

export interface ConversationStore {
  /** All stored conversations, newest `updatedAt` first. */
  list(): Conversation[];
  get(id: string): Conversation | null;
  save(conversation: Conversation): void;
  remove(id: string): void;
}

export function createConversationStore(storage: () => KeyValueStorage): ConversationStore {
  const list = (): Conversation[] => {
    let parsed: unknown;
    try {
      parsed = JSON.parse(storage().getItem(CONVERSATIONS_KEY) ?? "[]");
    } catch {
      return [];
    }
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(isConversationLike).sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
  };

  const write = (conversations: Conversation[]): boolean => {
    try {
      storage().setItem(CONVERSATIONS_KEY, JSON.stringify(conversations));
      return true;
    } catch {
      return false;
    }
  };

  return {
    list,
    get: (id) => list().find((c) => c.id === id) ?? null,
    save(conversation) {
      const next = [conversation, ...list().filter((c) => c.id !== conversation.id)].slice(0, MAX_CONVERSATIONS);
      // A full storage keeps the newer half once; after that the save is given up.
      if (!write(next)) write(next.slice(0, Math.ceil(next.length / 2)));
    },
    remove(id) {
      write(list().filter((c) => c.id !== id));
    },
  };
}

function isConversationLike(value: unknown): value is Conversation {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Partial<Conversation>;
  return typeof record.id === "string" && Array.isArray(record.messages);
}

/** The store over the web view's local storage. */
export const conversationStore: ConversationStore = createConversationStore(() => window.localStorage);
