// Times full-text queries over 10,000 stored messages (100 conversations of 100 messages, two
// agents) in headless Chromium: reading them from IndexedDB into the search once, then each
// query. Run through bench/search, which builds the page first.
// Last line: search_ms=<slowest query's median ms> load_ms=<reading every conversation in, ms>
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { launchChromium, serveDist } from "../tests/screens/screen-harness.mjs";

const require = createRequire(new URL("../ui/package.json", import.meta.url));
const PAGE_DIST = fileURLToPath(new URL("../build-bench/search/", import.meta.url));

const quick = process.argv.includes("--quick");
const CONVERSATIONS = quick ? 10 : 100;
const MESSAGES = 100;
const TIMES = quick ? 3 : 21;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const { build } = await import(require.resolve("vite"));
  await build({
    root: fileURLToPath(new URL("./search-page/", import.meta.url)),
    base: "./",
    logLevel: "silent",
    build: { outDir: PAGE_DIST, emptyOutDir: true, modulePreload: false },
  });
  const site = await serveDist(PAGE_DIST);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(600_000);
    await page.goto(site.url);
    await page.waitForFunction(() => typeof window.searchBench === "object");
    const call = (name, ...args) => page.evaluate(([n, a]) => window.searchBench[n](...a), [name, args]);
    const stored = await call("fill", CONVERSATIONS, MESSAGES);
    const loaded = await call("load");
    if (loaded.messages !== stored) throw new Error(`the search holds ${loaded.messages} of ${stored} messages`);
    const rare = await page.evaluate(() => window.searchBench.rareWord);
    // A word in every conversation, two words together, the rarest word, and a miss that reads everything.
    const queries = ["ledger", "open items batch", rare, "nowhere-to-be-found"];
    const results = [];
    for (const text of queries) {
      const { ms, hits } = await call("query", text, TIMES);
      results.push({ text, ms: median(ms.slice(1)) ?? ms[0], hits });
    }
    if (results[2].hits !== 1) throw new Error(`the rare word was found ${results[2].hits} times, not once`);
    if (results[3].hits !== 0) throw new Error("the miss found something");
    console.log(`conversations=${CONVERSATIONS} messages=${stored} runs=${TIMES}`);
    for (const r of results) console.log(`query="${r.text}" hits=${r.hits} median_ms=${r.ms.toFixed(2)}`);
    const slowest = Math.max(...results.map((r) => r.ms));
    console.log(`search_ms=${slowest.toFixed(2)} load_ms=${loaded.ms.toFixed(1)}`);
  } finally {
    await browser.close();
    await site.close();
  }
}

await main();
