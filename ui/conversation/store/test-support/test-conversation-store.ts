import { IDBFactory } from "fake-indexeddb";
import { IndexedDbConversationStore, type ConversationStoreOptions } from "../conversation-store";

/** A conversation store over an IndexedDB of its own, empty unless `legacy` holds old conversations. */
export function testConversationStore(options: Partial<ConversationStoreOptions> = {}): IndexedDbConversationStore {
  return new IndexedDbConversationStore({ indexedDB: new IDBFactory(), ...options });
}
