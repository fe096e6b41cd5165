import type { ChatMessage, Conversation } from "./chat-types";
import type { ConversationStore } from "./conversation-store";
import { makeTitle } from "./make-title";

export const SAVE_DELAY_MS = 400;

export interface ConversationsSnapshot {
  /** The stored conversations of the current agent, newest first. */
  conversations: Conversation[];
  activeId: string | null;
  messages: ChatMessage[];
}

export type MessagesUpdate = ChatMessage[] | ((previous: ChatMessage[]) => ChatMessage[]);

/** Starts a timer and returns its cancel function. */
export type Scheduler = (run: () => void, delayMs: number) => () => void;

export interface ConversationsModelOptions {
  store: ConversationStore;
  agentId: string | null;
  now?: () => number;
  newId?: () => string;
  schedule?: Scheduler;
}

const realScheduler: Scheduler = (run, delayMs) => {
  const timer = setTimeout(run, delayMs);
  return () => clearTimeout(timer);
};

/**
 * The main window's conversations for one agent at a time: the shown list, the open
 * conversation with its messages, and the delayed save after each change.
 */
export class ConversationsModel {
  private readonly store: ConversationStore;
  private readonly now: () => number;
  private readonly newId: () => string;
  private readonly schedule: Scheduler;
  private readonly listeners = new Set<() => void>();
  /** The open conversation of each agent that was left, for this run of the app. */
  private readonly remembered = new Map<string | null, string>();
  private agentId: string | null;
  /** The agent that was current when the open conversation was opened. */
  private openedForAgent: string | null;
  private cancelSave: (() => void) | null = null;
  private snapshot: ConversationsSnapshot;

  constructor(options: ConversationsModelOptions) {
    this.store = options.store;
    this.now = options.now ?? Date.now;
    this.newId = options.newId ?? (() => crypto.randomUUID());
    this.schedule = options.schedule ?? realScheduler;
    this.agentId = options.agentId;
    this.openedForAgent = options.agentId;
    this.snapshot = { conversations: this.agentConversations(), activeId: null, messages: [] };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ConversationsSnapshot => this.snapshot;

  get activeId(): string | null {
    return this.snapshot.activeId;
  }

  get messages(): ChatMessage[] {
    return this.snapshot.messages;
  }

  setMessages = (update: MessagesUpdate): void => {
    const messages = typeof update === "function" ? update(this.snapshot.messages) : update;
    if (messages === this.snapshot.messages) return;
    this.change({ messages });
  };

  /** Changes one message by id; a message that is no longer shown is left alone. */
  updateMessage = (id: string, change: (message: ChatMessage) => ChatMessage): void => {
    this.setMessages((messages) =>
      messages.some((m) => m.id === id) ? messages.map((m) => (m.id === id ? change(m) : m)) : messages,
    );
  };

  /** Saves now what a scheduled save would have saved; nothing when none is pending. */
  flushSave = (): void => {
    if (this.cancelSave === null) return;
    this.cancelPendingSave();
    this.save();
  };

  select = (id: string): void => {
    // Leaving a conversation within the save delay must not drop its last change.
    this.flushSave();
    const stored = this.store.get(id);
    this.open(id, stored?.messages ?? []);
  };

  startNew = (): void => {
    this.flushSave();
    this.open(null, []);
  };

  remove = (id: string): void => {
    this.store.remove(id);
    for (const [agent, remembered] of this.remembered) if (remembered === id) this.remembered.delete(agent);
    if (this.snapshot.activeId === id) {
      this.cancelPendingSave();
      this.snapshot = { ...this.snapshot, activeId: null, messages: [] };
    }
    this.reloadList();
  };

  /** The open conversation's id, opening a new one (stored at its first save) when none is. */
  ensureActive = (): string => {
    if (this.snapshot.activeId !== null) return this.snapshot.activeId;
    const id = this.newId();
    this.openedForAgent = this.agentId;
    this.change({ activeId: id });
    return id;
  };

  setAgent = (agentId: string | null): void => {
    if (agentId === this.agentId) return;
    this.flushSave();
    if (this.snapshot.activeId !== null) this.remembered.set(this.agentId, this.snapshot.activeId);
    else this.remembered.delete(this.agentId);
    this.agentId = agentId;
    this.openedForAgent = agentId;
    this.snapshot = { ...this.snapshot, conversations: this.agentConversations() };

    const rememberedId = this.remembered.get(agentId);
    const stored = rememberedId === undefined ? null : this.store.get(rememberedId);
    if (stored && (stored.agentId ?? null) === agentId) this.open(stored.id, stored.messages);
    else this.open(null, []);
  };

  private open(id: string | null, messages: ChatMessage[]): void {
    this.openedForAgent = this.agentId;
    this.change({ activeId: id, messages });
  }

  private change(patch: Partial<ConversationsSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    this.cancelPendingSave();
    if (this.snapshot.activeId !== null && this.snapshot.messages.length > 0) {
      this.cancelSave = this.schedule(() => {
        this.cancelSave = null;
        this.save();
      }, SAVE_DELAY_MS);
    }
    this.notify();
  }

  private cancelPendingSave(): void {
    this.cancelSave?.();
    this.cancelSave = null;
  }

  private save(): void {
    const { activeId, messages } = this.snapshot;
    if (activeId === null) return;
    const stored = this.store.get(activeId);
    const firstUser = messages.find((m) => m.role === "user");
    const now = this.now();
    this.store.save({
      ...stored,
      id: activeId,
      title: stored?.title || makeTitle(firstUser?.content ?? ""),
      createdAt: stored?.createdAt ?? now,
      updatedAt: now,
      messages,
      agentId: stored ? (stored.agentId ?? null) : this.openedForAgent,
    });
    this.reloadList();
  }

  private reloadList(): void {
    this.snapshot = { ...this.snapshot, conversations: this.agentConversations() };
    this.notify();
  }

  private agentConversations(): Conversation[] {
    return this.store.list().filter((c) => (c.agentId ?? null) === this.agentId);
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}
