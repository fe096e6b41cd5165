import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import { acceptTerms, launchTolva, makeHome, placeModels, shows, typePrompt, waitForText } from "./tolva-app.mjs";

const answer = "A litre is a thousand millilitres.";
const reasoning = "The user asks about metric volume.";
const oldKey = "tolva.conversations.v1";

// What an earlier version kept in local storage: a 2 MB tool result among small conversations.
const bigResult = "0123456789abcdef\n".repeat(120_000);
const oldConversations = [
  {
    id: "0b7c2f0e-0000-4000-8000-000000000001",
    title: "Read the build log",
    createdAt: 3,
    updatedAt: 3,
    agentId: null,
    messages: [
      { id: "u1", role: "user", content: "Read the build log" },
      {
        id: "a1",
        role: "assistant",
        content: "The log is long.",
        steps: [{ id: "s1", name: "files__read_file", label: "Read file", args: {}, sideEffect: false, status: "done", result: bigResult }],
      },
    ],
  },
  { id: "0b7c2f0e-0000-4000-8000-000000000002", title: "Old question", createdAt: 2, updatedAt: 2, agentId: null, messages: [{ id: "u2", role: "user", content: "Old question" }] },
];

/** Reads a conversation's stored messages straight from the page's IndexedDB. */
function storedMessages(session, id) {
  return session.executeAsync(
    `const [id, done] = arguments;
     const open = indexedDB.open("tolva.conversations");
     open.onerror = () => done({ error: String(open.error) });
     open.onsuccess = () => {
       const db = open.result;
       const read = db.transaction("messages").objectStore("messages").get(id);
       read.onsuccess = () => { db.close(); done({ messages: read.result ?? null }); };
       read.onerror = () => done({ error: String(read.error) });
     };`,
    [id],
  );
}

/** Stores a summary as given, past the page's own checks, as another version might have. */
function putRawSummary(session, summary) {
  return session.executeAsync(
    `const [summary, done] = arguments;
     const open = indexedDB.open("tolva.conversations");
     open.onerror = () => done(String(open.error));
     open.onsuccess = () => {
       const db = open.result;
       const tx = db.transaction("summaries", "readwrite");
       tx.objectStore("summaries").put(summary);
       tx.oncomplete = () => { db.close(); done("stored"); };
       tx.onabort = () => done(String(tx.error));
     };`,
    [summary],
  );
}

/** The titles in the conversation list, top first. */
function listedTitles(session) {
  return session.execute(`return [...document.querySelectorAll(".conversation-title")].map((e) => e.textContent);`);
}

describe("conversations in the real window's IndexedDB", () => {
  let home;
  before(async () => {
    home = await makeHome();
    // The engine answers with its reasoning apart from the content, as the real server does.
    await placeModels(home, { replies: [{ reasoning, content: answer, reasoningFormat: "reasoning_content" }] });
  });
  after(async () => {
    await rm(home, { recursive: true, force: true });
  });

  it("leaves what an earlier version stored in local storage for the next start", async () => {
    const app = await launchTolva({ home });
    try {
      const { session } = app;
      await acceptTerms(session);
      await waitForText(session, ".sidebar", "No conversations yet.");
      const length = await session.execute(
        `localStorage.setItem(arguments[0], arguments[1]); return localStorage.getItem(arguments[0]).length;`,
        [oldKey, JSON.stringify(oldConversations)],
      );
      assert.ok(length > 2_000_000);
    } finally {
      await app.quit();
    }
  });

  it("moves them over at start, then keeps a new conversation with its reasoning across a restart", async () => {
    const app = await launchTolva({ home });
    try {
      const { session } = app;
      await waitForText(session, ".conversation-title", "Read the build log");
      await waitForText(session, ".conversation-title", "Old question");
      assert.equal(await session.execute(`return localStorage.getItem(arguments[0]);`, [oldKey]), null);
      const moved = await storedMessages(session, oldConversations[0].id);
      assert.equal(moved.messages?.[1]?.steps?.[0]?.result, bigResult);

      await waitForText(session, ...shows.engineReady);
      await typePrompt(session, "How many millilitres are in a litre?");
      await waitForText(session, ".answer", answer);
    } finally {
      // At once after the answer, within the save delay: the write started at exit must land.
      await app.quit();
    }

    const again = await launchTolva({ home });
    try {
      const { session } = again;
      await waitForText(session, ".conversation-title", "How many millilitres");
      await waitForText(session, ".conversation-title", "Read the build log");
      await (await session.find(".conversation-title")).click();
      await waitForText(session, ".answer", answer);
      await waitForText(session, ".reasoning-toggle", "Thought");
      await (await session.find(".reasoning-toggle")).click();
      await waitForText(session, ".reasoning-text", reasoning);
      assert.equal(await waitForText(session, ".route-badge", "Local"), "Local · your Mac");
      const old = await storedMessages(session, oldConversations[1].id);
      assert.deepEqual(old.messages, oldConversations[1].messages);
    } finally {
      await again.quit();
    }
  });

  it("writes the save still waiting when the app is told to end", async () => {
    const app = await launchTolva({ home });
    try {
      const { session } = app;
      await waitForText(session, ".conversation-title", "Old question");
      const titles = await listedTitles(session);
      assert.notEqual(titles[0], "Old question");
      // Opening a conversation saves it again 400 ms later, moving it to the top; quit before that.
      await (await session.find(`.conversation-title[title="Old question"]`)).click();
      await waitForText(session, ".user-bubble", "Old question");
    } finally {
      await app.quit();
    }

    const again = await launchTolva({ home });
    try {
      const { session } = again;
      await waitForText(session, ".conversation-title", "Old question");
      const titles = await listedTitles(session);
      assert.equal(titles[0], "Old question");
    } finally {
      await again.quit();
    }
  });

  it("opens with a malformed stored conversation, says one could not be read, and keeps it", async () => {
    const bad = { id: "0b7c2f0e-0000-4000-8000-0000000000bd", title: { text: "not a title" }, createdAt: 5, updatedAt: 5, agentId: null };
    const app = await launchTolva({ home });
    try {
      const { session } = app;
      await waitForText(session, ".conversation-title", "Old question");
      assert.equal(await putRawSummary(session, bad), "stored");
    } finally {
      await app.quit();
    }

    const again = await launchTolva({ home });
    try {
      const { session } = again;
      await waitForText(session, ".conversation-title", "Old question");
      await waitForText(session, ".unreadable-notice", "One stored conversation could not be read.");
      await waitForText(session, ...shows.engineReady);
      const kept = await session.executeAsync(
        `const [id, done] = arguments;
         const open = indexedDB.open("tolva.conversations");
         open.onsuccess = () => {
           const read = open.result.transaction("summaries").objectStore("summaries").get(id);
           read.onsuccess = () => { open.result.close(); done(read.result ?? null); };
         };`,
        [bad.id],
      );
      assert.deepEqual(kept, bad);
    } finally {
      await again.quit();
    }
  });
});
