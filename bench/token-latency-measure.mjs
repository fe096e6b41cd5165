// Token latency in the real window: the stand-in engine stamps each streamed piece when it sends
// it; a recorder injected into the page notes, at the animation frame after each change of the
// answer, how much text is shown. The same stream is then read by a bare page in the same web view
// that appends plain text. Prints the 95th-percentile added latency of the paced pieces and the
// burst's total time as a ratio to the bare page. Last line "p95_added_ms=… burst_ratio=…".
import { existsSync } from "node:fs";
import { readFile, rm } from "node:fs/promises";
import { join } from "node:path";
import {
  acceptTerms,
  afterPaint,
  commandValue,
  engineUrl,
  launchTolva,
  makeHome,
  placeModels,
  shows,
  typePrompt,
  waitForText,
} from "../tests/e2e/tolva-app.mjs";

const quick = process.argv.includes("--quick");
const PACED = quick ? 50 : 500;
const BURST = quick ? 500 : 5000;
const PIECE_MS = 20; // 50 pieces a second

const words = Array.from({ length: PACED + BURST }, (_, i) => `w${i}`);
const content = words.join(" ");
// Text length once piece j is shown: pieces are "w0", " w1", " w2", …
const shownLength = [];
for (let j = 0, sum = 0; j < words.length; j++) shownLength.push((sum += words[j].length + (j ? 1 : 0)));

// Notes [wall-clock ms, text length of the last element matching `css`] at each frame after a change.
const RECORDER = `
  const css = arguments[0];
  window.__shown = [];
  let waiting = false;
  new MutationObserver(() => {
    if (waiting) return;
    waiting = true;
    requestAnimationFrame(() => {
      waiting = false;
      const all = document.querySelectorAll(css);
      const el = all[all.length - 1];
      if (el) window.__shown.push([performance.timeOrigin + performance.now(), el.textContent.length]);
    });
  }).observe(document, { subtree: true, childList: true, characterData: true });`;

// The bare page: reads the same stream and appends each piece as plain text.
const BARE = `
  const [url, key, done] = arguments;
  document.body.innerHTML = '<div id="bare" style="white-space: pre-wrap"></div>';
  const out = document.getElementById("bare");
  (async () => {
    const response = await fetch(url + "/v1/chat/completions", { method: "POST",
      headers: { "Content-Type": "application/json", Authorization: "Bearer " + key },
      body: JSON.stringify({ stream: true, messages: [{ role: "user", content: "bare" }] }) });
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    let buffer = "";
    for (;;) {
      const { value, done: ended } = await reader.read();
      if (ended) break;
      buffer += value;
      let cut;
      while ((cut = buffer.indexOf("\\n\\n")) >= 0) {
        const line = buffer.slice(0, cut);
        buffer = buffer.slice(cut + 2);
        if (!line.startsWith("data: ") || line === "data: [DONE]") continue;
        const piece = JSON.parse(line.slice(6)).choices[0].delta.content;
        if (piece) out.appendChild(document.createTextNode(piece));
      }
    }
  })().then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), (e) => done(String(e)));`;

async function readStamps(path) {
  const sent = [];
  // The engine writes its stamps once the answer has ended, which may be just after the page shows it.
  const giveUp = Date.now() + 10000;
  while (!existsSync(path) && Date.now() < giveUp) await new Promise((r) => setTimeout(r, 50));
  for (const line of (await readFile(path, "utf8")).trim().split("\n")) {
    const [index, ms] = line.split(" ").map(Number);
    if (index >= 1 && index <= words.length) sent[index - 1] = ms; // delta 0 carries only the role
  }
  return sent;
}

// Per piece, the first noted frame whose text holds it.
function shownTimes(records) {
  const times = [];
  let r = 0;
  for (let j = 0; j < words.length; j++) {
    while (r < records.length && records[r][1] < shownLength[j]) r++;
    times.push(r < records.length ? records[r][0] : NaN);
  }
  return times;
}

function figures(sent, shown) {
  const latency = sent.map((s, j) => shown[j] - s);
  const burstMs = shown[words.length - 1] - sent[PACED];
  return { latency, burstMs };
}

const percentile = (xs, p) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

const home = await makeHome();
const stampPath = join(home, "stamps");
const reply = { content };
await placeModels(home, { pieceMs: PIECE_MS, pacedPieces: PACED + 1, stampPath, replies: [reply, reply] });
const app = await launchTolva({ home });
let result;
try {
  const { session } = app;
  await session.setScriptTimeout(300000);
  await acceptTerms(session);
  await waitForText(session, ...shows.engineReady);

  await session.execute(RECORDER, [".answer .markdown"]);
  await typePrompt(session, "Count for me.");
  await waitForText(session, ".route-badge", "Local");
  await afterPaint(session); // the frame that shows the last piece
  const tolvaRecords = await session.execute("return window.__shown;");
  const tolvaShown = shownTimes(tolvaRecords);
  const tolvaSent = await readStamps(stampPath);
  await rm(stampPath, { force: true });

  await session.execute(RECORDER, ["#bare"]);
  const { apiKey } = await commandValue(session, "engine_status");
  const bare = await session.executeAsync(BARE, [engineUrl, apiKey]);
  if (bare !== true) throw new Error(`bare page: ${bare}`);
  const bareShown = shownTimes(await session.execute("return window.__shown;"));
  const bareSent = await readStamps(stampPath);

  const t = figures(tolvaSent, tolvaShown);
  const b = figures(bareSent, bareShown);
  const added = t.latency.slice(0, PACED).map((l, j) => l - b.latency[j]);
  // TOKEN_LATENCY_TRACE=1 prints each paced piece's latency in both pages, to see where time goes.
  if (process.env.TOKEN_LATENCY_TRACE) {
    for (let j = 0; j < PACED; j++) console.log(`piece ${j}: tolva ${t.latency[j].toFixed(1)} ms  bare ${b.latency[j].toFixed(1)} ms`);
  }
  console.log(`tolva paced p50 ${percentile(t.latency.slice(0, PACED), 50).toFixed(1)} ms  p95 ${percentile(t.latency.slice(0, PACED), 95).toFixed(1)} ms  burst ${t.burstMs.toFixed(0)} ms`);
  console.log(`bare  paced p50 ${percentile(b.latency.slice(0, PACED), 50).toFixed(1)} ms  p95 ${percentile(b.latency.slice(0, PACED), 95).toFixed(1)} ms  burst ${b.burstMs.toFixed(0)} ms`);
  result = `p95_added_ms=${percentile(added, 95).toFixed(1)} burst_ratio=${(t.burstMs / b.burstMs).toFixed(2)}`;
} finally {
  await app.quit().catch(() => app.close());
  await rm(home, { recursive: true, force: true });
}
console.log(result);
