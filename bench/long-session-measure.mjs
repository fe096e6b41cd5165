// Memory growth over a long session in the real window: streamed turns spread over many
// conversations with the stand-in engine, measuring the proportional set size of the app's whole
// process tree (without the stand-in engine, which is not the app) after a full collection of the
// page's heap, through the web inspector, at the first mark and at the end. Last line "grown_mib=…".
import { mkdir, rm, writeFile } from "node:fs/promises";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as delay } from "node:timers/promises";
import { descendantsOf } from "../tests/e2e/process-tree.mjs";
import { binary, dataDirOf, makeHome } from "../tests/e2e/tolva-app.mjs";
import { freePort, waitForExit } from "../tests/e2e/webdriver.mjs";
import { connectInspector } from "./web-inspector.mjs";

const quick = process.argv.includes("--quick");
const TURNS = quick ? 40 : 500;
const MARK = quick ? 10 : 100;
const CONVERSATIONS = quick ? 5 : 50;
const standIn = fileURLToPath(new URL("../tests/stand-ins/llama-server/llama-server", import.meta.url));
const modelFiles = ["Qwen3-8B-Q4_K_M.gguf", "Qwen3-4B-Instruct-2507-Q4_K_M.gguf"];
const SETTLE_MS = 3000;
const WAIT_MS = 120000;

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

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return String(pid);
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
async function treeMib(app, inspector) {
  await inspector.call("Heap.gc");
  await inspector.call("Heap.gc");
  await delay(SETTLE_MS);
  const pids = [app.pid, ...descendantsOf(app.pid)].filter((pid) => !isEngine(pid));
  const each = pids.map((pid) => `${processName(pid)} ${(pssKb(pid) / 1024).toFixed(1)}`).join(", ");
  return { mib: pids.reduce((sum, pid) => sum + pssKb(pid), 0) / 1024, each };
}

// The page's helpers, run through the inspector: WebDriver cannot drive an app whose inspector
// serves Heap.gc, so clicks and typing are the page's own events.
const page = {
  waitForText: (inspector, css, text) =>
    inspector.evaluate(`new Promise((resolve, reject) => {
      const css = ${JSON.stringify(css)}, text = ${JSON.stringify(text)};
      const found = () => [...document.querySelectorAll(css)].some((e) => e.textContent.includes(text));
      if (found()) return resolve(true);
      const observer = new MutationObserver(() => { if (found()) { observer.disconnect(); clearTimeout(timer); resolve(true); } });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      const timer = setTimeout(() => { observer.disconnect(); reject(new Error("no " + css + " with " + JSON.stringify(text))); }, ${WAIT_MS});
    })`),
  // Clicks the element matching `css` whose text holds `text`; answers whether there was one.
  clickText: (inspector, css, text) =>
    inspector.evaluate(`(() => {
      const el = [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.includes(${JSON.stringify(text)}));
      if (!el) return false;
      el.click();
      return true;
    })()`),
  // Types `text` into the prompt box as the user would, and presses Enter.
  send: (inspector, text) =>
    inspector.evaluate(`(() => {
      const box = document.querySelector("textarea");
      if (!box) throw new Error("no prompt box");
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, ${JSON.stringify(text)});
      box.dispatchEvent(new Event("input", { bubbles: true }));
      box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
      return true;
    })()`),
};

async function launch(home) {
  const address = `127.0.0.1:${await freePort()}`;
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    WEBKIT_INSPECTOR_HTTP_SERVER: address,
    TOLVA_LLAMA_SERVER: standIn,
    TOLVA_CONTROL_PLANE_URL: "http://127.0.0.1:9/control",
  };
  const app = spawn(binary, [], { env, stdio: ["ignore", "ignore", "inherit"] });
  const exited = once(app, "exit");
  try {
    return { app, exited, inspector: await Promise.race([connectInspector(address), exited.then(() => Promise.reject(new Error("the app ended at start")))]) };
  } catch (error) {
    app.kill("SIGKILL");
    throw error;
  }
}

const home = await makeHome();
const models = join(dataDirOf(home), "models");
await mkdir(models, { recursive: true });
const replies = Array.from({ length: TURNS }, (_, i) => ({ when: `turn ${i + 1} `, content: answerFor(i + 1) }));
for (const file of modelFiles) {
  await writeFile(join(models, file), "GGUF stand-in model");
  await writeFile(join(models, `${file}.replies.json`), JSON.stringify({ pieceMs: 1, replies }));
}
const { app, exited, inspector } = await launch(home);
let result;
try {
  await page.waitForText(inspector, ".terms-card button", "Agree and start using Tolva");
  await page.clickText(inspector, ".terms-card button.primary", "Agree");
  await page.waitForText(inspector, ".sidebar-footer", "Local engine ready");
  let atMark;
  for (let turn = 1; turn <= TURNS; turn++) {
    const topic = (turn - 1) % CONVERSATIONS;
    if (turn <= CONVERSATIONS) await page.clickText(inspector, ".sidebar-button", "New chat");
    else {
      // The list shows a conversation once its first save is done.
      await page.waitForText(inspector, ".conversation-title", `Topic ${topic} `);
      await page.clickText(inspector, ".conversation-title", `Topic ${topic} `);
    }
    await page.waitForText(inspector, "textarea", "");
    await page.send(inspector, `Topic ${topic} turn ${turn} please`);
    await page.waitForText(inspector, ".answer", `That is all for turn ${turn}.`);
    await page.waitForText(inspector, ".route-badge", "Local");
    if (turn === MARK) {
      atMark = await treeMib(app, inspector);
      console.log(`turn ${turn}: ${atMark.mib.toFixed(1)} MiB (${atMark.each})`);
    } else if (turn % 50 === 0) console.log(`turn ${turn}`);
  }
  const atEnd = await treeMib(app, inspector);
  console.log(`turn ${TURNS}: ${atEnd.mib.toFixed(1)} MiB (${atEnd.each})`);
  result = `grown_mib=${(atEnd.mib - atMark.mib).toFixed(1)}`;
} finally {
  inspector.close();
  const helpers = descendantsOf(app.pid);
  app.kill("SIGTERM");
  await Promise.race([exited, delay(10000)]);
  await waitForExit([app.pid, ...helpers], 5000);
  await rm(home, { recursive: true, force: true });
}
console.log(result);
