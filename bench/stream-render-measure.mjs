// Streams a 20,000-character Markdown answer in 5,000 pieces into the chat's assistant message in
// headless Chromium, and compares the main thread's scripting time with streaming the same pieces
// as plain text through the same store and frame pacing. Run through bench/stream-render, which
// builds the screen page first.
// Last line: render_ratio=<markdown scripting / plain scripting> longest_task_ms=<longest main-thread task>
import { launchChromium, serveDist } from "../tests/screens/screen-harness.mjs";

const TOTAL_CHARS = 20000;
const PIECES = 5000;
const PIECES_PER_FRAME = 10;
// Plain and Markdown runs alternate and the median of each is used, so a busy machine skews both alike.
// One run's scripting time moves by a third between identical runs (the machine's state, and when
// a collection lands), so a figure from 3 rounds still moved by about 0.3; 7 cut that by a third.
const ROUNDS = Number(process.env.STREAM_RENDER_ROUNDS ?? 7);

function section(n) {
  return [
    `## Part ${n}: notes on the plan`,
    "",
    `Some **bold** words, some *emphasis*, \`inline code\` and a [link](https://example.org/${n}).`,
    "",
    "- first point with a little text",
    "- second point with ~~struck~~ text",
    "  - a nested point",
    "",
    "```ts",
    `function step${n}(value: number): number {`,
    `  return value * ${n} + 1;`,
    "}",
    "```",
    "",
    "| Name | Value | Note |",
    "|---|---:|---|",
    `| alpha | ${n} | first |`,
    `| beta | ${n * 2} | second |`,
    "",
    "1. numbered one",
    "2. numbered two",
    "",
  ].join("\n");
}

export function markdownAnswer(length = TOTAL_CHARS) {
  let text = "";
  for (let n = 1; text.length < length; n++) text += `${section(n)}\n`;
  return text.slice(0, length);
}

export function splitPieces(text, count = PIECES) {
  const size = Math.ceil(text.length / count);
  const pieces = [];
  for (let i = 0; i < text.length; i += size) pieces.push(text.slice(i, i + size));
  return pieces;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function scriptSeconds(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "ScriptDuration").value;
}

/** The longest top-level task of the page's main thread in a Chromium trace, in ms. */
function longestTaskMs(trace) {
  const events = JSON.parse(trace.toString("utf8")).traceEvents ?? [];
  const main = new Set(
    events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`),
  );
  const tasks = events.filter((e) => e.ph === "X" && e.name === "RunTask" && main.has(`${e.pid}:${e.tid}`));
  return Math.max(0, ...tasks.map((e) => (e.dur ?? 0) / 1000));
}

async function main() {
  const site = await serveDist();
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(site.url.replace("index.html", "bench.html"));
    await page.waitForFunction(() => typeof window.streamInto === "function");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const pieces = splitPieces(markdownAnswer());

    const run = async (mode) => {
      const before = await scriptSeconds(cdp);
      const shown = await page.evaluate(([m, p, f]) => window.streamInto(m, p, f), [mode, pieces, PIECES_PER_FRAME]);
      // The finished view must hold the answer's text, or the run measured nothing.
      if (shown < pieces.join("").length / 2) throw new Error(`${mode} run showed only ${shown} characters`);
      return { seconds: (await scriptSeconds(cdp)) - before, shown };
    };
    // One warm-up of each, so the measured runs use compiled code.
    await run("plain");
    await run("markdown");
    const plain = [];
    const markdown = [];
    let longest = 0;
    for (let round = 0; round < ROUNDS; round++) {
      plain.push((await run("plain")).seconds);
      await browser.startTracing(page, { categories: ["disabled-by-default-devtools.timeline", "toplevel"] });
      markdown.push((await run("markdown")).seconds);
      longest = Math.max(longest, longestTaskMs(await browser.stopTracing()));
    }
    const plainMs = median(plain) * 1000;
    const markdownMs = median(markdown) * 1000;
    console.log(`pieces=${pieces.length} chars=${pieces.join("").length} pieces_per_frame=${PIECES_PER_FRAME}`);
    console.log(`rounds=${ROUNDS} plain_script_ms=${plainMs.toFixed(1)} markdown_script_ms=${markdownMs.toFixed(1)}`);
    console.log(`render_ratio=${(markdownMs / plainMs).toFixed(2)} longest_task_ms=${longest.toFixed(1)}`);
  } finally {
    await browser.close();
    await site.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
