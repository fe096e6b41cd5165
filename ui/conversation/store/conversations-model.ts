import type { ChatMessage, Conversation } from "./chat-types";
import type { ConversationStore, ConversationSummary, StoreFailure } from "./conversation-store";
import { makeTitle } from "./make-title";

export const SAVE_DELAY_MS = 400;

export interface ConversationsSnapshot {
  /** The stored conversations of the current agent, newest first. */
  conversations: ConversationSummary[];
  activeId: string | null;
  messages: ChatMessage[];
  /** Why conversations are not being stored, for the window to show; null while all is well. */
  storageError: string | null;
  /** How many stored conversations could not be read and are kept aside, unlisted. */
  unreadable: number;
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

/** A conversation left while an answer in it was still coming, held until the answer is over. */
interface LeftConversation {
  messages: ChatMessage[];
  agentId: string | null;
  cancelSave: (() => void) | null;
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
  /** The stored conversations of every agent, for search and export. */
  readonly store: ConversationStore;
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
  private saveFailure: string | null = null;
  /** Counts openings, so a stored conversation that finishes loading late does not replace a newer one. */
  private openings = 0;
  private readonly inFlight = new Set<Promise<unknown>>();
  /** Conversations whose turn goes on after they were left, by id: its answer ends and is saved there. */
  private readonly left = new Map<string, LeftConversation>();

  constructor(options: ConversationsModelOptions) {
    this.store = options.store;
    this.now = options.now ?? Date.now;
    this.newId = options.newId ?? (() => crypto.randomUUID());
    this.schedule = options.schedule ?? realScheduler;
    this.agentId = options.agentId;
    this.openedForAgent = options.agentId;
    this.snapshot = {
      conversations: this.agentConversations(),
      activeId: null,
      messages: [],
      storageError: null,
      unreadable: this.store.unreadable(),
    };
    this.snapshot.storageError = this.storageError();
    this.store.subscribe(() => this.reloadList());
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

  /**
   * Changes one message by id, in the open conversation or in one left while its answer was still
   * coming, which is then saved after the same delay; a message found in neither is left alone.
   */
  updateMessage = (id: string, change: (message: ChatMessage) => ChatMessage): void => {
    if (this.snapshot.messages.some((m) => m.id === id)) {
      this.setMessages((messages) => messages.map((m) => (m.id === id ? change(m) : m)));
      return;
    }
    for (const [conversationId, held] of this.left) {
      if (!held.messages.some((m) => m.id === id)) continue;
      held.messages = held.messages.map((m) => (m.id === id ? change(m) : m));
      held.cancelSave?.();
      held.cancelSave = this.schedule(() => this.saveLeft(conversationId), SAVE_DELAY_MS);
      return;
    }
  };

  /** Saves now what a scheduled save would have saved, left conversations included; nothing when none is pending. */
  flushSave = (): void => {
    for (const [id, held] of this.left) if (held.cancelSave) this.saveLeft(id);
    if (this.cancelSave === null) return;
    this.cancelPendingSave();
    this.save();
  };

  /** Opens a stored conversation once its messages are read; the open one stays until then. */
  select = (id: string): Promise<void> => {
    // Leaving a conversation within the save delay must not drop its last change.
    this.flushSave();
    // One that could not be read is not opened: a save would write over it.
    return this.openStored(id, (stored) =>
      this.store.isSetAside(id) ? this.open(null, []) : this.open(id, stored?.messages ?? []),
    );
  };

  startNew = (): void => {
    this.flushSave();
    this.open(null, []);
  };

  remove = (id: string): void => {
    this.left.get(id)?.cancelSave?.();
    this.left.delete(id);
    void this.track(this.store.remove(id));
    for (const [agent, remembered] of this.remembered) if (remembered === id) this.remembered.delete(agent);
    if (this.snapshot.activeId === id) {
      this.cancelPendingSave();
      this.openings++;
      this.snapshot = { ...this.snapshot, activeId: null, messages: [] };
    }
    this.reloadList();
  };

  /** The open conversation's id, opening a new one (stored at its first save) when none is. */
  ensureActive = (): string => {
    if (this.snapshot.activeId !== null) return this.snapshot.activeId;
    const id = this.newId();
    this.openings++;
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

    // The chat is empty until a remembered conversation has been read again.
    this.open(null, []);
    const rememberedId = this.remembered.get(agentId);
    const summary = rememberedId === undefined ? null : this.store.summary(rememberedId);
    if (summary && (summary.agentId ?? null) === agentId) {
      void this.openStored(summary.id, (stored) => {
        if (stored && (stored.agentId ?? null) === agentId) this.open(stored.id, stored.messages);
      });
    }
  };

  /** Settles when every store read and write started so far has finished. */
  settled = async (): Promise<void> => {
    while (this.inFlight.size > 0) await Promise.allSettled([...this.inFlight]);
  };

  /** Reads a conversation to open it; one whose answer is still coming is taken as it now stands. */
  private openStored(id: string, then: (stored: Conversation | null) => void): Promise<void> {
    const opening = ++this.openings;
    return this.track(
      this.store.get(id).then((stored) => {
        if (opening !== this.openings) return;
        const held = this.left.get(id);
        then(stored && held ? { ...stored, messages: held.messages } : stored);
      }),
    );
  }

  private track<T>(promise: Promise<T>): Promise<T> {
    this.inFlight.add(promise);
    // The caller handles the outcome; this copy only notes the end.
    promise.finally(() => this.inFlight.delete(promise)).catch(() => undefined);
    return promise;
  }

  private open(id: string | null, messages: ChatMessage[]): void {
    this.holdIfAnswering();
    if (id !== null) {
      // Open again, the conversation takes its turn's further changes itself.
      this.left.get(id)?.cancelSave?.();
      this.left.delete(id);
    }
    this.openings++;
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

  /** The open conversation, about to be left with an answer still coming, is held to take the rest of it. */
  private holdIfAnswering(): void {
    const { activeId, messages } = this.snapshot;
    if (activeId === null || !messages.some((m) => m.pending)) return;
    this.left.set(activeId, { messages, agentId: this.openedForAgent, cancelSave: null });
  }

  private saveLeft(id: string): void {
    const held = this.left.get(id);
    if (!held) return;
    held.cancelSave = null;
    // Held no longer once its answers are over: the turn closes its steps in the same task.
    if (!held.messages.some((m) => m.pending)) this.left.delete(id);
    this.write(id, held.messages, held.agentId);
  }

  private save(): void {
    const { activeId, messages } = this.snapshot;
    if (activeId === null) return;
    this.write(activeId, messages, this.openedForAgent);
  }

  private write(activeId: string, messages: ChatMessage[], agentForNew: string | null): void {
    const stored = this.store.summary(activeId);
    const firstUser = messages.find((m) => m.role === "user");
    const now = this.now();
    const saving = this.store.save({
      ...stored,
      id: activeId,
      title: stored?.title || makeTitle(firstUser?.content ?? ""),
      createdAt: stored?.createdAt ?? now,
      updatedAt: now,
      messages,
      agentId: stored ? (stored.agentId ?? null) : agentForNew,
    });
    void this.track(saving.then((failure) => this.saved(failure)));
    this.reloadList();
  }

  private saved(failure: StoreFailure): void {
    this.saveFailure =
      failure === null ? null : `This conversation could not be saved: ${failure}. Nothing already saved was deleted.`;
    this.reloadList();
  }

  private storageError(): string | null {
    return this.saveFailure ?? this.store.openFailure();
  }

  private reloadList(): void {
    this.snapshot = {
      ...this.snapshot,
      conversations: this.agentConversations(),
      storageError: this.storageError(),
      unreadable: this.store.unreadable(),
    };
    this.notify();
  }

  private agentConversations(): ConversationSummary[] {
    return this.store.list().filter((c) => (c.agentId ?? null) === this.agentId);
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}
