import { IDBFactory } from "fake-indexeddb";
import { vi } from "vitest";

interface RawRecord {
  key: unknown;
  value: unknown;
}
type StoreRecord = (record: RawRecord, ...rest: unknown[]) => unknown;

/**
 * The fake IndexedDB's disk: every record written is noted, and once `full` a record that does
 * not fit fails the way a real full disk does, with a "QuotaExceededError" that aborts its
 * transaction. Call `restore()` after the test.
 */
export async function fakeDisk() {
  const prototype = await rawObjectStorePrototype();
  const original = prototype.storeRecord;
  const disk = {
    /** Records larger than this (in characters of JSON) do not fit; Infinity while there is room. */
    room: Infinity,
    /** The keys of the records written, in order. */
    written: [] as unknown[],
    restore: () => spy.mockRestore(),
  };
  const spy = vi.spyOn(prototype, "storeRecord").mockImplementation(function (this: unknown, record, ...rest) {
    if ((JSON.stringify(record.value)?.length ?? 0) > disk.room) {
      throw new DOMException("", "QuotaExceededError");
    }
    // Records of a store with an in-line key carry it in their value until they are stored.
    disk.written.push(record.key ?? (record.value as { id?: unknown } | null)?.id);
    return original.call(this, record, ...rest);
  });
  return disk;
}

/** The class of fake-indexeddb's stored object stores, shared by every fake factory. */
async function rawObjectStorePrototype(): Promise<{ storeRecord: StoreRecord }> {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const request = new IDBFactory().open("probe", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("probe");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  const store = db.transaction("probe", "readonly").objectStore("probe") as unknown as { _rawObjectStore: object };
  db.close();
  return Object.getPrototypeOf(store._rawObjectStore) as { storeRecord: StoreRecord };
}
