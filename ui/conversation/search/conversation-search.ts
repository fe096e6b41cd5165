import type { ChatMessage, Conversation, ConversationSummary } from "../store";
import { foldCase, hasEveryTerm, searchTerms, snippet, type TextPart } from "./search-text";

/** What the search reads: the stored list and each conversation whole. */
export interface SearchSource {
  list(): ConversationSummary[];
  get(id: string): Promise<Conversation | null>;
  /** Calls `listener` whenever the stored list changes; returns the unsubscribe. */
  subscribe?(listener: () => void): () => void;
}

/** One message that holds every searched word. */
export interface SearchHit {
  conversationId: string;
  agentId: string | null;
  title: TextPart[];
  updatedAt: number;
  messageId: string | null;
  role: ChatMessage["role"] | null;
  snippet: TextPart[];
}

interface IndexedMessage {
  id: string;
  role: ChatMessage["role"];
  text: string;
  folded: string;
}

interface IndexedConversation {
  summary: ConversationSummary;
  foldedTitle: string;
  messages: IndexedMessage[];
}

/** At most this many hits per conversation, so one long conversation does not fill the list. */
export const HITS_PER_CONVERSATION = 3;
export const MAX_HITS = 60;

function messageText(message: ChatMessage): string {
  return message.content;
}

/**
 * Full-text search over every stored conversation, of every agent. The texts are read once and
 * kept folded in memory while the search is open; `refresh` reads again only the conversations
 * saved since, so each query is a scan of memory, not of storage.
 */
export class ConversationSearch {
  private readonly indexed = new Map<string, IndexedConversation>();

  constructor(private readonly source: SearchSource) {}

  /** Brings the texts up to date with the stored list. */
  async refresh(): Promise<void> {
    const summaries = this.source.list();
    const current = new Set(summaries.map((s) => s.id));
    for (const id of this.indexed.keys()) if (!current.has(id)) this.indexed.delete(id);
    const stale = summaries.filter((s) => this.indexed.get(s.id)?.summary.updatedAt !== s.updatedAt);
    const read = await Promise.all(stale.map((s) => this.source.get(s.id)));
    for (const conversation of read) {
      if (!conversation) continue;
      const { messages, ...summary } = conversation;
      this.indexed.set(summary.id, {
        summary,
        foldedTitle: foldCase(summary.title ?? ""),
        messages: messages
          .filter((m) => typeof m.content === "string" && m.content !== "")
          .map((m) => ({ id: m.id, role: m.role, text: messageText(m), folded: foldCase(messageText(m)) })),
      });
    }
  }

  /** How many messages the search holds. */
  get messageCount(): number {
    let count = 0;
    for (const c of this.indexed.values()) count += c.messages.length;
    return count;
  }

  /**
   * The messages that hold every word of `query`, newest conversation first; a conversation
   * whose title holds them all is a hit of its own when none of its messages is.
   */
  find(query: string, limit = MAX_HITS): SearchHit[] {
    const terms = searchTerms(query);
    if (terms.length === 0) return [];
    const conversations = [...this.indexed.values()].sort(
      (a, b) => (b.summary.updatedAt ?? 0) - (a.summary.updatedAt ?? 0),
    );
    const hits: SearchHit[] = [];
    for (const c of conversations) {
      if (hits.length >= limit) break;
      const title = c.summary.title ?? "";
      const shownTitle = snippet(title, c.foldedTitle, terms, Math.max(title.length, 1));
      const base = {
        conversationId: c.summary.id,
        agentId: c.summary.agentId ?? null,
        title: shownTitle,
        updatedAt: c.summary.updatedAt ?? 0,
      };
      let found = 0;
      for (const m of c.messages) {
        if (found >= HITS_PER_CONVERSATION || hits.length >= limit) break;
        if (!hasEveryTerm(m.folded, terms)) continue;
        hits.push({ ...base, messageId: m.id, role: m.role, snippet: snippet(m.text, m.folded, terms) });
        found++;
      }
      if (found === 0 && hasEveryTerm(c.foldedTitle, terms)) {
        hits.push({ ...base, messageId: null, role: null, snippet: [] });
      }
    }
    return hits;
  }
}
