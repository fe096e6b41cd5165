// Memory growth over a long session in the real window: streamed turns spread over many
// conversations with the stand-in engine, measuring the proportional set size of the app's whole
// process tree (without the stand-in engine, which is not the app) after a full collection of the
// page's heap, through the web inspector, at the first mark and at the end. Last line "grown_mib=…".
import { mkdir, rm, writeFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as delay } from "node:timers/promises";
import { descendantsOf, processName } from "../tests/e2e/process-tree.mjs";
import { dataDirOf, launchInspected, makeHome } from "../tests/e2e/tolva-app.mjs";

const quick = process.argv.includes("--quick");
const TURNS = quick ? 40 : 500;
const MARK = quick ? 10 : 100;
const CONVERSATIONS = quick ? 5 : 50;
const standIn = fileURLToPath(new URL("../tests/stand-ins/llama-server/llama-server", import.meta.url));
const modelFiles = ["Qwen3-8B-Q4_K_M.gguf", "Qwen3-4B-Instruct-2507-Q4_K_M.gguf"];
const SETTLE_MS = 3000;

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

function pssKb(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

function isEngine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("llama-server");
  } catch {
    return false;
  }
}

// The heap's own full collection, twice (the second frees what the first one's finalizers let go),
// then a pause for the allocators to hand back what they will.
async function treeMib(appPid, inspector) {
  await inspector.call("Heap.gc");
  await inspector.call("Heap.gc");
  await delay(SETTLE_MS);
  const pids = [appPid, ...descendantsOf(appPid)].filter((pid) => !isEngine(pid));
  const each = pids.map((pid) => `${processName(pid)} ${(pssKb(pid) / 1024).toFixed(1)}`).join(", ");
  return { mib: pids.reduce((sum, pid) => sum + pssKb(pid), 0) / 1024, each };
}

const home = await makeHome();
const models = join(dataDirOf(home), "models");
await mkdir(models, { recursive: true });
const replies = Array.from({ length: TURNS }, (_, i) => ({ when: `turn ${i + 1} `, content: answerFor(i + 1) }));
for (const file of modelFiles) {
  await writeFile(join(models, file), "GGUF stand-in model");
  await writeFile(join(models, `${file}.replies.json`), JSON.stringify({ pieceMs: 1, replies }));
}
const { app, inspector, page, stop, stderr: appErrors } = await launchInspected({
  home,
  env: { TOLVA_LLAMA_SERVER: standIn, TOLVA_CONTROL_PLANE_URL: "http://127.0.0.1:9/control" },
});
let result;
try {
  await page.waitForText(".terms-card button", "Agree and start using Tolva");
  await page.clickText(".terms-card button.primary", "Agree");
  await page.waitForText(".sidebar-footer", "Local engine ready");
  let atMark;
  for (let turn = 1; turn <= TURNS; turn++) {
    const topic = (turn - 1) % CONVERSATIONS;
    if (turn <= CONVERSATIONS) await page.clickText(".sidebar-button", "New chat");
    else {
      // The list shows a conversation once its first save is done.
      await page.waitForText(".conversation-title", `Topic ${topic} `);
      await page.clickText(".conversation-title", `Topic ${topic} `);
    }
    await page.waitForText("textarea", "");
    await page.send(`Topic ${topic} turn ${turn} please`);
    await page.waitForText(".answer", `That is all for turn ${turn}.`);
    await page.waitForText(".route-badge", "Local");
    if (turn === MARK) {
      atMark = await treeMib(app.pid, inspector);
      console.log(`turn ${turn}: ${atMark.mib.toFixed(1)} MiB (${atMark.each})`);
    } else if (turn % 50 === 0) console.log(`turn ${turn}`);
  }
  const atEnd = await treeMib(app.pid, inspector);
  console.log(`turn ${TURNS}: ${atEnd.mib.toFixed(1)} MiB (${atEnd.each})`);
  result = `grown_mib=${(atEnd.mib - atMark.mib).toFixed(1)}`;
} catch (error) {
  process.stderr.write(`the app said:\n${appErrors()}`);
  throw error;
} finally {
  await stop();
  await rm(home, { recursive: true, force: true });
}
console.log(result);
