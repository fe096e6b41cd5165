// The conversation store in a real browser's IndexedDB, driven by conversation-store-measure.mjs:
// fill a database, time one save after one new message, and read everything back.
import { type Conversation, IndexedDbConversationStore } from "../../ui/conversation/store";
import { sampleConversation, sampleMessage } from "../../ui/conversation/store/test-support/sample-conversation";

interface Shape {
  messages: number;
  fileChars: number;
}

const stores = new Map<string, IndexedDbConversationStore>();

async function open(name: string): Promise<IndexedDbConversationStore> {
  const store = new IndexedDbConversationStore({ indexedDB, databaseName: name });
  await store.ready;
  const failure = store.openFailure();
  if (failure) throw new Error(failure);
  return store;
}

const sample = (n: number, shape: Shape): Conversation =>
  sampleConversation(n, { messages: shape.messages, fileChars: shape.fileChars, agentId: null, updatedAt: 1_000 + n });

async function fill(name: string, count: number, shape: Shape): Promise<void> {
  const store = await open(name);
  for (let n = 0; n < count; n++) {
    const failure = await store.save(sample(n, shape));
    if (failure) throw new Error(`conversation ${n}: ${failure}`);
  }
  stores.set(name, store);
}

/** Adds one message to a stored conversation and saves it; answers how long the save took in ms. */
async function saveOneMore(name: string, id: string, shape: Shape): Promise<number> {
  const store = stores.get(name)!;
  const stored = await store.get(id);
  if (!stored) throw new Error(`no conversation ${id} in ${name}`);
  const next: Conversation = {
    ...stored,
    updatedAt: Date.now(),
    messages: [...stored.messages, sampleMessage(0, stored.messages.length, shape.fileChars)],
  };
  const started = performance.now();
  const failure = await store.save(next);
  const took = performance.now() - started;
  if (failure) throw new Error(failure);
  return took;
}

/** Reads every conversation back through a new connection: how many are intact, and their size. */
async function verify(name: string, count: number, shape: Shape): Promise<{ intact: number; mib: number }> {
  const store = await open(name);
  let intact = 0;
  let chars = 0;
  for (let n = 0; n < count; n++) {
    const stored = await store.get(`conv-${n}`);
    if (!stored) continue;
    const expected = sample(n, shape);
    // Saves in the timed rounds only added messages at the end.
    if (JSON.stringify(stored.messages.slice(0, shape.messages)) !== JSON.stringify(expected.messages)) continue;
    intact++;
    chars += JSON.stringify(stored).length;
  }
  return { intact, mib: chars / (1024 * 1024) };
}

Object.assign(window, { storeBench: { fill, saveOneMore, verify } });
