// Memory growth over a long session in the real window: streamed turns spread over many
// conversations with the stand-in engine, measuring the proportional set size of the app's whole
// process tree (without the stand-in engine, which is not the app) after a full collection of the
// page's heap, through the web inspector, at the first mark and at the end. Last line "grown_mib=…".
// The turns run inside the page with no inspector connected, as in a user's window: a connected
// inspector keeps part of what the page and its requests make meanwhile. The page reports its
// progress to a small HTTP server of this script's own.
import { rm } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { once } from "node:events";
import { setTimeout as delay } from "node:timers/promises";
import { descendantsOf, processName, pssKb } from "../tests/e2e/process-tree.mjs";
import { clickText, sendPrompt, untilText } from "../tests/e2e/page-scripts.mjs";
import { acceptTermsThrough, launchInspected, makeHome, placeModels, shows } from "../tests/e2e/tolva-app.mjs";
import { connectInspector } from "../tests/e2e/web-inspector.mjs";

const quick = process.argv.includes("--quick");
const TURNS = quick ? 40 : 500;
const MARK = quick ? 10 : 100;
const CONVERSATIONS = quick ? 5 : 50;
const SETTLE_MS = 10000;
const STEP_MS = 120000;
const REPORT_EVERY = 50;
// That many turns take well under a minute; a page that says nothing for ten is gone.
const QUIET_MS = 10 * 60 * 1000;

// An answer with the usual mix: prose, a list, a table and code.
function answerFor(turn) {
  return [
    `Answer to turn ${turn}. Here is what I found, with a few details worth keeping in mind.`,
    "",
    ...Array.from({ length: 5 }, (_, i) => `- point ${i + 1} of turn ${turn}: **bold** and \`code\``),
    "",
    "| name | value |",
    "|---|---|",
    ...Array.from({ length: 5 }, (_, i) => `| row ${i} | ${turn * 10 + i} |`),
    "",
    "```js",
    ...Array.from({ length: 12 }, (_, i) => `const value${i} = compute(${turn}, ${i}); // step ${i}`),
    "```",
    "",
    `That is all for turn ${turn}.`,
  ].join("\n");
}

// Runs in the page, with untilText, clickText and sendPrompt declared beside it: turns `first` to
// `last`, each in its topic's conversation (a new one for a topic's first turn), answered in full.
// Reports its progress, and its end or failure, to `reportUrl`.
async function runTurns(first, last, conversations, stepMs, reportUrl, reportEvery) {
  const report = (fields) =>
    fetch(`${reportUrl}?${new URLSearchParams(fields)}`, { mode: "no-cors" }).catch(() => undefined);
  try {
    for (let turn = first; turn <= last; turn++) {
      const topic = (turn - 1) % conversations;
      const title = `Topic ${topic} `;
      if (turn <= conversations) {
        if (!clickText(".sidebar-button", "New chat")) throw new Error(`turn ${turn}: no New chat button`);
      } else {
        // The list shows a conversation once its first save is done.
        await untilText(".conversation-title", title, stepMs);
        clickText(".conversation-title", title);
        // It opens once its messages are read.
        await untilText(".conversation.active", title, stepMs);
      }
      // The prompt box takes a prompt once the last answer is done.
      await untilText(".chat-input button.send", "Send", stepMs);
      sendPrompt(`${title}turn ${turn} please`);
      await untilText(".answer", `That is all for turn ${turn}.`, stepMs);
      await untilText(".route-badge", "Local", stepMs);
      if (turn % reportEvery === 0 || turn === last) await report({ turn });
    }
  } catch (error) {
    await report({ failed: String(error) });
  }
}

// Starts runTurns in the page and answers at once.
function startTurns(...args) {
  void runTurns(...args);
  return true;
}

// The page's reports: until(turn) resolves once the page has done that turn, and rejects when it
// reports a failure or says nothing for `quietMs`.
async function pageReports(quietMs) {
  let latest = { turn: 0 };
  let changed = () => {};
  const server = createServer((request, response) => {
    const fields = new URL(request.url, "http://report").searchParams;
    latest = fields.has("failed") ? { failed: fields.get("failed") } : { turn: Number(fields.get("turn")) };
    response.writeHead(204).end();
    changed();
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    async until(turn) {
      while (!latest.failed && latest.turn < turn) {
        let timer;
        const heard = await new Promise((resolve) => {
          changed = () => resolve(true);
          timer = setTimeout(() => resolve(false), quietMs);
        });
        clearTimeout(timer);
        if (!heard) throw new Error(`no report from the page within ${quietMs} ms`);
        if (latest.turn) console.log(`turn ${latest.turn}`);
      }
      if (latest.failed) throw new Error(`in the page: ${latest.failed}`);
    },
    close: () => server.close(),
  };
}

function isEngine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("llama-server");
  } catch {
    return false;
  }
}

// The heap's own full collection, twice (the second frees what the first one's finalizers let go),
// then a pause for the allocators, and the web process's own memory release (every few seconds),
// to hand back what they will.
async function treeMib(appPid, inspector) {
  await inspector.call("Heap.gc");
  await inspector.call("Heap.gc");
  await delay(SETTLE_MS);
  const pids = [appPid, ...descendantsOf(appPid)].filter((pid) => !isEngine(pid));
  const each = pids.map((pid) => `${processName(pid)} ${(pssKb(pid) / 1024).toFixed(1)}`).join(", ");
  return { mib: pids.reduce((sum, pid) => sum + pssKb(pid), 0) / 1024, each };
}

const home = await makeHome();
const replies = Array.from({ length: TURNS }, (_, i) => ({ when: `turn ${i + 1} `, content: answerFor(i + 1) }));
await placeModels(home, { pieceMs: 1, replies });
const { app, address, inspector: firstInspector, page, stop, stderr: appErrors } = await launchInspected({ home });
let inspector = firstInspector;
const reports = await pageReports(QUIET_MS);
// Runs the turns with the inspector away, and connects it again when they are done.
async function turns(from, to) {
  const args = [from, to, CONVERSATIONS, STEP_MS, reports.url, REPORT_EVERY];
  await inspector.callFunction(startTurns, args, { uses: [untilText, clickText, sendPrompt, runTurns], attempts: 1 });
  inspector.close();
  await reports.until(to);
  inspector = await connectInspector(address);
}
let result;
try {
  await acceptTermsThrough(page);
  await page.waitForText(...shows.engineReady);
  await turns(1, MARK);
  const atMark = await treeMib(app.pid, inspector);
  console.log(`turn ${MARK}: ${atMark.mib.toFixed(1)} MiB (${atMark.each})`);
  await turns(MARK + 1, TURNS);
  const atEnd = await treeMib(app.pid, inspector);
  console.log(`turn ${TURNS}: ${atEnd.mib.toFixed(1)} MiB (${atEnd.each})`);
  result = `grown_mib=${(atEnd.mib - atMark.mib).toFixed(1)}`;
} catch (error) {
  process.stderr.write(`the app said:\n${appErrors()}`);
  throw error;
} finally {
  inspector.close();
  reports.close();
  await stop();
  await rm(home, { recursive: true, force: true });
}
console.log(result);
