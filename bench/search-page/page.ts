// The conversation search in a real browser over a real IndexedDB, driven by search-measure.mjs:
// store conversations, read them into the search, and time queries.
import { ConversationSearch } from "../../ui/conversation/search";
import { type Conversation, IndexedDbConversationStore } from "../../ui/conversation/store";
import { sampleConversation } from "../../ui/conversation/store/test-support/sample-conversation";

let store: IndexedDbConversationStore | null = null;
let search: ConversationSearch | null = null;

/** A word that occurs once in all the stored text, in the oldest conversation. */
export const RARE_WORD = "zephyrine";

/** Stores `conversations` conversations of `messages` messages each, across two agents. */
async function fill(conversations: number, messages: number): Promise<number> {
  store = new IndexedDbConversationStore({ indexedDB, databaseName: "search-bench" });
  await store.ready;
  const failure = store.openFailure();
  if (failure) throw new Error(failure);
  let stored = 0;
  for (let n = 0; n < conversations; n++) {
    const conversation: Conversation = sampleConversation(n, {
      messages,
      fileChars: 2000,
      agentId: n % 2 ? "agent-b" : null,
      updatedAt: 1_000 + n,
    });
    if (n === 0) conversation.messages[messages - 1]!.content += ` A note on ${RARE_WORD} cloth.`;
    const saved = await store.save(conversation);
    if (saved) throw new Error(`conversation ${n}: ${saved}`);
    stored += conversation.messages.length;
  }
  return stored;
}

/** Reads every stored conversation into a new search; answers ms taken and messages held. */
async function load(): Promise<{ ms: number; messages: number }> {
  search = new ConversationSearch(store!);
  const started = performance.now();
  await search.refresh();
  return { ms: performance.now() - started, messages: search.messageCount };
}

/** Runs one query `times` times; answers each run's ms and the hits found. */
function query(text: string, times: number): { ms: number[]; hits: number } {
  const ms: number[] = [];
  let hits = 0;
  for (let i = 0; i < times; i++) {
    const started = performance.now();
    hits = search!.find(text).length;
    ms.push(performance.now() - started);
  }
  return { ms, hits };
}

declare global {
  interface Window {
    searchBench: { fill: typeof fill; load: typeof load; query: typeof query; rareWord: string };
  }
}

window.searchBench = { fill, load, query, rareWord: RARE_WORD };
