// Runs network jobs through the real app and straight to the engine; see bench/node-jobs.
// Jobs go 8 at a time. The relayed run: the control-plane stand-in dispatches each job over the
// node WebSocket and collects its answers. The direct run: this process streams the same jobs
// from the engine itself. Memory is the summed proportional set size of the app and its WebKit
// processes (not the engine), taken when job 100 and the last job have been answered.
// Last line: relay_ratio=… grown_mib=…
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
  waitForText,
} from "../tests/e2e/tolva-app.mjs";

const args = process.argv.slice(2);
const quick = args.includes("--quick");
const paceAt = args.indexOf("--piece-ms");
const pieceMs = paceAt >= 0 ? Number(args[paceAt + 1]) : 20;
const JOBS = quick ? 24 : 500;
const MEMORY_FROM = quick ? 8 : 100;
const atOnceAt = args.indexOf("--at-once");
const AT_ONCE = atOnceAt >= 0 ? Number(args[atOnceAt + 1]) : 8;
const WORDS = 24;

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

async function main() {
  const home = await makeHome();
  await placeModels(home);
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
    const relayed = async (n) => {
      const jobId = plane.node.dispatch({ modelId, payload: { messages: jobMessages(n), maxTokens: 256 } }, connection.deviceId);
      const answers = await plane.node.answersOf(jobId);
      assert.equal(answers.at(-1).type, "done", `job ${n}: ${JSON.stringify(answers.at(-1))}`);
      assert.equal(answers.slice(0, -1).map((a) => a.delta).join(""), `You said: ${jobText(n)}`);
      pieces = answers.length - 1;
    };
    const straight = async (n) => assert.equal(await direct(baseUrl, apiKey, n), `You said: ${jobText(n)}`);

    // Warm both paths first, so neither pays for first connections and compilation.
    await runJobs(AT_ONCE * 2, relayed);
    await runJobs(AT_ONCE * 2, straight);

    let memoryAtStart = 0;
    let memoryAtEnd = 0;
    const relayMs = await runJobs(JOBS, relayed, (finished) => {
      if (finished === MEMORY_FROM) memoryAtStart = appMemoryMib(driver, binary);
      if (finished === JOBS) memoryAtEnd = appMemoryMib(driver, binary);
    });
    const directMs = await runJobs(JOBS, straight);

    const ratio = directMs / relayMs;
    const grown = memoryAtEnd - memoryAtStart;
    console.log(`engine pace ${pieceMs} ms per piece, ${pieces} pieces per answer, ${AT_ONCE} jobs at a time`);
    console.log(`relayed ${JOBS} jobs in ${(relayMs / 1000).toFixed(2)} s (${((JOBS * 1000) / relayMs).toFixed(1)} jobs/s)`);
    console.log(`direct  ${JOBS} jobs in ${(directMs / 1000).toFixed(2)} s (${((JOBS * 1000) / directMs).toFixed(1)} jobs/s)`);
    console.log(`app memory ${memoryAtStart.toFixed(1)} MiB at job ${MEMORY_FROM}, ${memoryAtEnd.toFixed(1)} MiB at job ${JOBS}`);
    const met = ratio >= 0.9 && grown <= 5;
    if (!quick) console.log(met ? "goals met (relay_ratio >= 0.9, grown_mib <= 5)" : "goals MISSED (relay_ratio >= 0.9, grown_mib <= 5)");
    console.log(`relay_ratio=${ratio.toFixed(2)} grown_mib=${grown.toFixed(1)}`);
    if (!quick && !met) process.exitCode = 1;
  } finally {
    await app.quit();
    await plane.close();
    await rm(home, { recursive: true, force: true });
  }
}

await main();
