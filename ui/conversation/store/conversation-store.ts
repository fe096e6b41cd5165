import { errorText } from "../../bridge";
import type { ChatMessage, Conversation } from "./chat-types";
import { openDatabase, requestResult, transactionDone } from "./idb-requests";
import { CONVERSATIONS_KEY, readLegacyConversations, type LegacyStorage } from "./legacy-conversations";
import { checkedMessages, checkedSummary } from "./stored-conversation-check";

export { CONVERSATIONS_KEY };

/** Stored conversations per agent (null, the default assistant, counts as one agent). */
export const MAX_CONVERSATIONS = 100;
export const CONVERSATIONS_DATABASE = "tolva.conversations";
const DATABASE_VERSION = 1;
/** Each conversation's fields without its messages, keyed by `id`: small enough to list at start. */
const SUMMARIES = "summaries";
/** Each conversation's messages, keyed by the conversation's id. */
const MESSAGES = "messages";

export type ConversationSummary = Omit<Conversation, "messages">;

/** Why a store operation failed, or null when it worked. */
export type StoreFailure = string | null;

export interface ConversationStore {
  /** The stored conversations without their messages, newest `updatedAt` first; empty until loaded. */
  list(): ConversationSummary[];
  summary(id: string): ConversationSummary | null;
  /** The whole conversation, messages included, or null when none is stored under the id. */
  get(id: string): Promise<Conversation | null>;
  /**
   * Writes this one conversation, and removes the agent's oldest beyond the limit, in one
   * transaction. The write starts before this returns, so one begun as the app ends is on its way.
   */
  save(conversation: Conversation): Promise<StoreFailure>;
  remove(id: string): Promise<StoreFailure>;
  /** Why the store could not be opened or the earlier conversations not moved, as a sentence. */
  openFailure(): StoreFailure;
  /**
   * How many stored conversations could not be read this run. They stay in the database as they
   * were, untouched and unlisted, so nothing of them is lost.
   */
  unreadable(): number;
  /** Whether the conversation under this id could not be read and is kept aside. */
  isSetAside(id: string): boolean;
  /** Called whenever the list changes. */
  subscribe(listener: () => void): () => void;
  /** Settles once the stored list is read and earlier conversations are moved over. */
  readonly ready: Promise<void>;
}

export interface ConversationStoreOptions {
  indexedDB: IDBFactory | undefined;
  /** The local storage that may still hold conversations under the old key. */
  legacy?: LegacyStorage;
  databaseName?: string;
}

/** Conversations in the web view's IndexedDB, one record per conversation. */
export class IndexedDbConversationStore implements ConversationStore {
  readonly ready: Promise<void>;
  private db: IDBDatabase | null = null;
  /** In insertion order, the last saved last, so equal times list the last saved first. */
  private readonly summaries = new Map<string, ConversationSummary>();
  private sorted: ConversationSummary[] | null = null;
  private failure: StoreFailure = null;
  private readonly setAside = new Set<string>();
  private unkeyed = 0;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly options: ConversationStoreOptions) {
    this.ready = this.open().then(
      () => this.changed(),
      (error: unknown) => {
        this.failure ??= `Conversations cannot be saved: ${failureText(error)}.`;
        this.changed();
      },
    );
  }

  list(): ConversationSummary[] {
    this.sorted ??= [...this.summaries.values()].reverse().sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
    return this.sorted;
  }

  summary(id: string): ConversationSummary | null {
    return this.summaries.get(id) ?? null;
  }

  async get(id: string): Promise<Conversation | null> {
    await this.ready;
    const summary = this.summaries.get(id);
    if (!summary || !this.db) return null;
    try {
      const read = this.db.transaction(MESSAGES, "readonly");
      const stored: unknown = await requestResult(read.objectStore(MESSAGES).get(id));
      const messages: ChatMessage[] | null = stored === undefined ? [] : checkedMessages(stored);
      if (messages === null) {
        // Opening it would save it again over what could not be read.
        this.putAside(id);
        return null;
      }
      return { ...summary, messages };
    } catch {
      return null;
    }
  }

  save(conversation: Conversation): Promise<StoreFailure> {
    if (this.db) return this.write(conversation);
    return this.ready.then(() => (this.db ? this.write(conversation) : this.failure));
  }

  async remove(id: string): Promise<StoreFailure> {
    await this.ready;
    const db = this.db;
    const previous = this.summaries.get(id);
    if (!db) return this.failure;
    if (!previous) return null;
    let transaction: IDBTransaction | undefined;
    let done: Promise<void> | undefined;
    try {
      transaction = db.transaction([SUMMARIES, MESSAGES], "readwrite");
      done = transactionDone(transaction);
      transaction.objectStore(SUMMARIES).delete(id);
      transaction.objectStore(MESSAGES).delete(id);
      transaction.commit?.();
    } catch (error) {
      abandon(transaction, done);
      return failureText(error);
    }
    this.summaries.delete(id);
    this.changed();
    return done!.then(
      () => null,
      (error: unknown) => {
        if (!this.summaries.has(id)) this.summaries.set(id, previous);
        this.changed();
        return failureText(error);
      },
    );
  }

  openFailure(): StoreFailure {
    return this.failure;
  }

  unreadable(): number {
    return this.setAside.size + this.unkeyed;
  }

  isSetAside(id: string): boolean {
    return this.setAside.has(id);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private write(conversation: Conversation): Promise<StoreFailure> {
    const db = this.db!;
    const { messages, ...summary } = conversation;
    const agent = summary.agentId ?? null;
    const pushedOut = this.list()
      .filter((s) => s.id !== summary.id && (s.agentId ?? null) === agent)
      .slice(MAX_CONVERSATIONS - 1);
    let transaction: IDBTransaction | undefined;
    let done: Promise<void> | undefined;
    try {
      transaction = db.transaction([SUMMARIES, MESSAGES], "readwrite");
      done = transactionDone(transaction);
      transaction.objectStore(SUMMARIES).put(summary);
      transaction.objectStore(MESSAGES).put(messages, summary.id);
      for (const old of pushedOut) {
        transaction.objectStore(SUMMARIES).delete(old.id);
        transaction.objectStore(MESSAGES).delete(old.id);
      }
      // Sent at once rather than when the page next idles: the app may be ending.
      transaction.commit?.();
    } catch (error) {
      // A part of the write that was refused at once must not leave the rest to be committed.
      abandon(transaction, done);
      return Promise.resolve(failureText(error));
    }

    const previous = this.summaries.get(summary.id);
    this.summaries.delete(summary.id);
    this.summaries.set(summary.id, summary);
    for (const old of pushedOut) this.summaries.delete(old.id);
    this.changed();
    return done!.then(
      () => null,
      (error: unknown) => {
        // Nothing was written or deleted: show the list as it is stored.
        if (this.summaries.get(summary.id) === summary) {
          this.summaries.delete(summary.id);
          if (previous) this.summaries.set(summary.id, previous);
        }
        for (const old of pushedOut) if (!this.summaries.has(old.id)) this.summaries.set(old.id, old);
        this.changed();
        return failureText(error);
      },
    );
  }

  private async open(): Promise<void> {
    const factory = this.options.indexedDB;
    if (!factory) throw new Error("this window offers no IndexedDB");
    const db = await openDatabase(
      factory,
      this.options.databaseName ?? CONVERSATIONS_DATABASE,
      DATABASE_VERSION,
      (upgrading) => {
        if (!upgrading.objectStoreNames.contains(SUMMARIES)) upgrading.createObjectStore(SUMMARIES, { keyPath: "id" });
        if (!upgrading.objectStoreNames.contains(MESSAGES)) upgrading.createObjectStore(MESSAGES);
      },
    );
    db.onversionchange = () => db.close();
    const stored: unknown[] = await requestResult(
      db.transaction(SUMMARIES, "readonly").objectStore(SUMMARIES).getAll(),
    );
    const summaries: ConversationSummary[] = [];
    for (const record of stored) {
      const summary = checkedSummary(record);
      if (summary) summaries.push(summary);
      else this.noteUnreadable(record);
    }
    summaries.sort((a, b) => a.updatedAt - b.updatedAt);
    for (const summary of summaries) this.summaries.set(summary.id, summary);
    this.db = db;
    try {
      await this.moveLegacy(db);
    } catch (error) {
      this.failure = `Earlier conversations could not be moved yet (${failureText(error)}); they are kept and moved at the next start.`;
    }
  }

  /** Moves the conversations kept under the old local-storage key, then drops the key. */
  private async moveLegacy(db: IDBDatabase): Promise<void> {
    const storage = this.options.legacy;
    const legacy = storage ? readLegacyConversations(storage) : null;
    if (!storage || legacy === null) return;
    const transaction = db.transaction([SUMMARIES, MESSAGES], "readwrite");
    const done = transactionDone(transaction);
    const moved = new Map<string, ConversationSummary>();
    const legacyMessages = new Map<string, unknown>();
    // A move cut short once may run again: a record stored since then is never overwritten.
    for (const { messages, ...summary } of legacy) {
      const have = moved.get(summary.id) ?? this.summaries.get(summary.id);
      if (have && (have.updatedAt ?? 0) >= (summary.updatedAt ?? 0)) continue;
      transaction.objectStore(SUMMARIES).put(summary);
      transaction.objectStore(MESSAGES).put(messages, summary.id);
      moved.set(summary.id, summary);
      legacyMessages.set(summary.id, messages);
    }
    transaction.commit?.();
    await done;
    // Moved as they were, so nothing is lost; only the readable ones are listed.
    for (const summary of [...moved.values()].sort((a, b) => (a.updatedAt ?? 0) - (b.updatedAt ?? 0))) {
      if (checkedSummary(summary) && checkedMessages(legacyMessages.get(summary.id)) !== null) {
        this.summaries.set(summary.id, summary);
      } else this.noteUnreadable(summary);
    }
    // Only once the move is stored does the old copy go; if it stays, the next start skips it.
    try {
      storage.removeItem(CONVERSATIONS_KEY);
    } catch {
      // Kept: nothing is lost.
    }
  }

  private noteUnreadable(record: unknown): void {
    const id = typeof record === "object" && record !== null ? (record as { id?: unknown }).id : undefined;
    if (typeof id === "string") this.setAside.add(id);
    else this.unkeyed++;
  }

  private putAside(id: string): void {
    this.summaries.delete(id);
    this.setAside.add(id);
    this.changed();
  }

  private changed(): void {
    this.sorted = null;
    for (const listener of this.listeners) listener();
  }
}

function abandon(transaction: IDBTransaction | undefined, done: Promise<void> | undefined): void {
  void done?.catch(() => undefined);
  try {
    transaction?.abort();
  } catch {
    // Already finished or aborted.
  }
}

/** A short, plain reason for a failed write. */
export function failureText(error: unknown): string {
  const name = error instanceof Error || error instanceof DOMException ? error.name : "";
  if (name === "QuotaExceededError") return "there is no room left on the disk";
  return errorText(error) || name;
}

/** The store of the web view's own IndexedDB, moving what local storage still holds. */
export function browserConversationStore(): ConversationStore {
  return new IndexedDbConversationStore({ indexedDB: globalThis.indexedDB, legacy: globalThis.localStorage });
}
