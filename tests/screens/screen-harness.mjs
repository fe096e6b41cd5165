// Serves the screen build and drives it in Debian's Chromium through playwright-core.
import { createReadStream, existsSync } from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import { extname, join, normalize } from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

// TOLVA_SCREEN_DIST names another screen build, one made with vite's --outDir.
export const DIST = process.env.TOLVA_SCREEN_DIST ?? fileURLToPath(new URL("../../build-screens/dist/", import.meta.url));
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

export function serveDist(root = DIST) {
  if (!existsSync(join(root, "index.html")))
    throw new Error(`no screen build in ${root}: run "npm run build:screens" in ui first`);
  const server = http.createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(root, path === "/" ? "index.html" : path);
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        url: `http://127.0.0.1:${server.address().port}/index.html`,
        close: () => new Promise((done) => server.close(done)),
      }),
    ),
  );
}

export function launchChromium() {
  // launch() gives every browser a fresh profile directory of its own.
  return chromium.launch({
    executablePath: process.env.TOLVA_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
}

/**
 * Opens the shell with the in-memory back end described by `setup` (see screens-entry.tsx).
 * Script errors of the page are collected in `errors`.
 */
export async function openScreen(browser, url, setup = {}) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript((given) => {
    window.tolvaScreen = given;
  }, setup);
  await page.goto(url);
  return { page, context, errors, calls: () => page.evaluate(() => window.fakeBridge.calls.map((c) => c.command)) };
}

/**
 * For a suite of screen tests: serves the build and starts Chromium before the suite, stops both
 * after it. The result's open(setup) is openScreen against them; openPage(name) opens another
 * page of the build (such as bench.html) in a new tab, with its script errors in `errors`.
 */
export function screenSuite() {
  let site;
  let browser;
  before(async () => {
    site = await serveDist();
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });
  return {
    open: (setup) => openScreen(browser, site.url, setup),
    async openPage(name) {
      const page = await browser.newPage();
      const errors = [];
      page.on("pageerror", (error) => errors.push(error.message));
      await page.goto(site.url.replace("index.html", name));
      return { page, errors };
    },
  };
}

/** Command names the page sent, counted. */
export function countOf(calls, command) {
  return calls.filter((c) => c === command).length;
}
