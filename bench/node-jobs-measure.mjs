// Runs network jobs through the real app and straight to the engine; see bench/node-jobs.
// Jobs go 5 at a time, to an engine with one slot more: the node leaves a slot to the owner, and
// one of the web view's 6 connections to the engine.
// The relayed run: the control-plane stand-in dispatches each job over the node WebSocket and
// collects its answers. The direct run: this process streams the same jobs from the engine itself.
// Memory is the summed proportional set size of the app and its WebKit processes (not the
// engine), taken when job 100 and the last job have been answered. The bytes the app counted for
// the relayed jobs are set against the bytes their messages took on the wire. Then the owner's
// time to first token, from Enter to the first answer text in the window, is taken with the node
// idle and with the node full (40 long jobs sent at once), alternating, and the medians compared.
// Last line: relay_ratio=… grown_mib=… counted_ratio=… owner_ttft_ratio=…
import assert from "node:assert/strict";
import { readlinkSync, realpathSync } from "node:fs";
import { rm } from "node:fs/promises";
import { startControlPlane } from "../tests/stand-ins/control-plane/server.mjs";
import { pssKb } from "../tests/e2e/process-tree.mjs";
import {
  acceptTerms,
  changeSettings,
  commandValue,
  launchTolva,
  makeHome,
  placeModels,
  shows,
  binary as tolvaBinary,
  typePrompt,
  waitForText,
} from "../tests/e2e/tolva-app.mjs";

const args = process.argv.slice(2);
const quick = args.includes("--quick");
const paceAt = args.indexOf("--piece-ms");
const pieceMs = paceAt >= 0 ? Number(args[paceAt + 1]) : 20;
const JOBS = quick ? 24 : 500;
const MEMORY_FROM = quick ? 8 : 100;
const atOnceAt = args.indexOf("--at-once");
const AT_ONCE = atOnceAt >= 0 ? Number(args[atOnceAt + 1]) : 5;
const WORDS = 24;
const OWNER_ROUNDS = quick ? 3 : 9;
/** Words in a job that keeps the node busy while the owner asks: long enough to outlast the answer. */
const LONG_WORDS = 150;

function jobText(n) {
  const words = [];
  for (let i = 0; i < WORDS; i++) words.push(`word${(n * 7 + i) % 97}`);
  return `Job ${n}: ${words.join(" ")}`;
}

const jobMessages = (n) => [{ role: "user", content: jobText(n) }];

/** Runs jobs 0..count-1, `AT_ONCE` at a time; `onDone(finished)` after each. Answers the elapsed ms. */
async function runJobs(count, serve, onDone = () => {}) {
  let next = 0;
  let finished = 0;
  const started = performance.now();
  const worker = async () => {
    while (next < count) {
      const n = next++;
      await serve(n);
      onDone(++finished);
    }
  };
  await Promise.all(Array.from({ length: AT_ONCE }, worker));
  return performance.now() - started;
}

/** The answer text of one job streamed straight from the engine. */
async function direct(baseUrl, apiKey, n) {
  const response = await fetch(`${baseUrl}/v1/chat/completions`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${apiKey}` },
    body: JSON.stringify({ messages: jobMessages(n), stream: true, max_tokens: 256 }),
  });
  assert.ok(response.ok && response.body, `engine ${response.status}`);
  const decoder = new TextDecoder();
  let buffer = "";
  let text = "";
  for await (const bytes of response.body) {
    buffer += decoder.decode(bytes, { stream: true });
    const lines = buffer.split("\n");
    buffer = lines.pop();
    for (const line of lines) {
      const data = line.replace(/^data: /, "").trim();
      if (data === "" || data === "[DONE]") continue;
      const content = JSON.parse(data).choices?.[0]?.delta?.content;
      if (typeof content === "string" && content !== "") text += content;
    }
  }
  return text;
}

/** The app's own processes: the binary and its WebKit helpers, not the engine it started. */
function appMemoryMib(driver, binary) {
  const pids = driver.descendants().filter((pid) => {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      return exe === binary || /WebKit/.test(exe);
    } catch {
      return false;
    }
  });
  return pids.reduce((sum, pid) => sum + pssKb(pid), 0) / 1024;
}

/** Median of a list of numbers. */
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/**
 * Types a prompt in the window and answers the milliseconds from its Enter to the first text of
 * its answer ("You", the engine's first piece), both taken in the page.
 */
async function ownerTtft(session, prompt) {
  await session.execute(
    `window.__ttft = new Promise((resolve) => {
       const before = document.querySelectorAll(".answer").length;
       let pressed = null;
       document.addEventListener("keydown", function onKey(event) {
         if (event.key !== "Enter") return;
         pressed = performance.now();
         document.removeEventListener("keydown", onKey, true);
       }, true);
       const observer = new MutationObserver(() => {
         const answer = document.querySelectorAll(".answer")[before];
         if (pressed === null || !answer || !answer.textContent.includes("You")) return;
         observer.disconnect();
         resolve(performance.now() - pressed);
       });
       observer.observe(document, { subtree: true, childList: true, characterData: true });
     });`,
  );
  await typePrompt(session, prompt);
  const ms = await session.executeAsync(`window.__ttft.then(arguments[0]);`);
  await waitForText(session, ".answer", `You said: ${prompt}`);
  return ms;
}

async function main() {
  const home = await makeHome();
  // Room for AT_ONCE jobs and the owner's turn.
  await placeModels(home, { parallel: AT_ONCE + 1, replies: [] });
  const plane = await startControlPlane({ port: 0 });
  const app = await launchTolva({
    home,
    env: { TOLVA_CONTROL_PLANE_URL: plane.url, LLAMA_STAND_IN_PIECE_MS: String(pieceMs) },
  });
  try {
    const { session, driver } = app;
    const binary = realpathSync(tolvaBinary);
    await acceptTerms(session);
    await waitForText(session, ...shows.engineReady);
    const [connection] = await plane.node.accepted(1);
    await changeSettings(session, {
      shareCompute: true,
      paused: false,
      onlyWhilePluggedIn: false,
      onlyWhileIdle: false,
      maxMonthlyBandwidthBytes: Number.MAX_SAFE_INTEGER,
    });
    const { modelId, baseUrl, apiKey } = await commandValue(session, "engine_status");

    let pieces = 0;
    let measuring = false;
    const relayedIds = [];
    const relayed = async (n) => {
      const jobId = plane.node.dispatch({ modelId, payload: { messages: jobMessages(n), maxTokens: 256 } }, connection.deviceId);
      if (measuring) relayedIds.push(jobId);
      const answers = await plane.node.answersOf(jobId);
      assert.equal(answers.at(-1).type, "done", `job ${n}: ${JSON.stringify(answers.at(-1))}`);
      assert.equal(answers.slice(0, -1).map((a) => a.delta).join(""), `You said: ${jobText(n)}`);
      pieces = answers.length - 1;
    };
    const straight = async (n) => assert.equal(await direct(baseUrl, apiKey, n), `You said: ${jobText(n)}`);

    // Warm both paths first, so neither pays for first connections and compilation.
    await runJobs(AT_ONCE * 2, relayed);
    await runJobs(AT_ONCE * 2, straight);

    measuring = true;
    let memoryAtStart = 0;
    let memoryAtEnd = 0;
    const countedBefore = (await commandValue(session, "usage_get")).bytesServed;
    const relayMs = await runJobs(JOBS, relayed, (finished) => {
      if (finished === MEMORY_FROM) memoryAtStart = appMemoryMib(driver, binary);
      if (finished === JOBS) memoryAtEnd = appMemoryMib(driver, binary);
    });
    measuring = false;
    const directMs = await runJobs(JOBS, straight);
    // Read after the direct run, by when every relayed job's count has been recorded.
    const counted = (await commandValue(session, "usage_get")).bytesServed - countedBefore;
    const onWire = relayedIds.reduce((sum, id) => {
      const { toNode, fromNode } = plane.node.wireOf(id);
      return sum + toNode + fromNode;
    }, 0);

    // The owner's turns, idle and with the node full, alternating.
    const long = Array.from({ length: LONG_WORDS }, (_, i) => `w${i}`).join(" ");
    const idleMs = [];
    const fullMs = [];
    for (let round = 0; round < OWNER_ROUNDS; round++) {
      idleMs.push(await ownerTtft(session, `Idle question ${round}`));
      const ids = Array.from({ length: 40 }, () =>
        plane.node.dispatch({ modelId, payload: { messages: [{ role: "user", content: long }], maxTokens: 1024 } }, connection.deviceId),
      );
      // Jobs with a piece sent and no end yet.
      const streaming = () =>
        ids.filter((id) => {
          const answers = plane.node.node.answers.get(id) ?? [];
          return answers.length > 0 && answers.every((a) => a.type === "chunk");
        }).length;
      await plane.node.until(() => (streaming() >= AT_ONCE ? true : null));
      fullMs.push(await ownerTtft(session, `Busy question ${round}`));
      const ends = await Promise.all(ids.map((id) => plane.node.answersOf(id)));
      const done = ends.filter((a) => a.at(-1).type === "done").length;
      assert.equal(done, AT_ONCE, `round ${round}: ${done} jobs served, not ${AT_ONCE}`);
    }

    const ratio = directMs / relayMs;
    const grown = memoryAtEnd - memoryAtStart;
    const countedRatio = counted / onWire;
    const ttftRatio = median(fullMs) / median(idleMs);
    console.log(`engine pace ${pieceMs} ms per piece, ${pieces} pieces per answer, ${AT_ONCE} jobs at a time`);
    console.log(`relayed ${JOBS} jobs in ${(relayMs / 1000).toFixed(2)} s (${((JOBS * 1000) / relayMs).toFixed(1)} jobs/s)`);
    console.log(`direct  ${JOBS} jobs in ${(directMs / 1000).toFixed(2)} s (${((JOBS * 1000) / directMs).toFixed(1)} jobs/s)`);
    console.log(`app memory ${memoryAtStart.toFixed(1)} MiB at job ${MEMORY_FROM}, ${memoryAtEnd.toFixed(1)} MiB at job ${JOBS}`);
    console.log(`counted ${counted} bytes for ${JOBS} relayed jobs whose messages took ${onWire} bytes on the wire`);
    const list = (values) => values.map((v) => v.toFixed(0)).join(" ");
    console.log(`owner's time to first token, idle: ${list(idleMs)} ms (median ${median(idleMs).toFixed(0)})`);
    console.log(`owner's time to first token, node full: ${list(fullMs)} ms (median ${median(fullMs).toFixed(0)})`);
    const goals = "relay_ratio >= 0.9, grown_mib <= 5, counted_ratio >= 1.0, owner_ttft_ratio <= 1.5";
    const met = ratio >= 0.9 && grown <= 5 && countedRatio >= 1 && ttftRatio <= 1.5;
    if (!quick) console.log(met ? `goals met (${goals})` : `goals MISSED (${goals})`);
    console.log(
      `relay_ratio=${ratio.toFixed(2)} grown_mib=${grown.toFixed(1)} counted_ratio=${countedRatio.toFixed(3)} owner_ttft_ratio=${ttftRatio.toFixed(2)}`,
    );
    if (!quick && !met) process.exitCode = 1;
  } finally {
    await app.quit();
    await plane.close();
    await rm(home, { recursive: true, force: true });
  }
}

await main();
