import { CONVERSATIONS_DATABASE, IndexedDbConversationStore } from "../conversation-store";

export interface RawRecord {
  summary: unknown;
  /** Stored under `key` when given. */
  messages?: unknown;
  key?: string;
}

function openRaw(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const open = factory.open(CONVERSATIONS_DATABASE, 1);
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
}

/** Writes records as they are, past every check, as another version of the page might have. */
export async function putRawRecords(factory: IDBFactory, records: RawRecord[]): Promise<void> {
  // A store makes the database with its object stores.
  await new IndexedDbConversationStore({ indexedDB: factory }).ready;
  const db = await openRaw(factory);
  const tx = db.transaction(["summaries", "messages"], "readwrite");
  for (const { summary, messages, key } of records) {
    tx.objectStore("summaries").put(summary);
    if (messages !== undefined) tx.objectStore("messages").put(messages, key);
  }
  await new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onabort = () => reject(tx.error);
  });
  db.close();
}

/** Every summary record still stored, whatever its shape. */
export async function rawSummaries(factory: IDBFactory): Promise<unknown[]> {
  const db = await openRaw(factory);
  const all = db.transaction("summaries").objectStore("summaries").getAll();
  const records = await new Promise<unknown[]>((resolve, reject) => {
    all.onsuccess = () => resolve(all.result);
    all.onerror = () => reject(all.error);
  });
  db.close();
  return records;
}
