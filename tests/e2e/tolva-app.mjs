// Starts the real Tolva binary under WebKitWebDriver (or, where a test needs the page's inspector,
// without it), each launch with its own data home and the stand-in engine, and offers what the
// end-to-end tests share: model files to find, the first-run terms to accept, page-side helpers.
import { readlinkSync, realpathSync } from "node:fs";
import { mkdir, mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { setTimeout as delay } from "node:timers/promises";
import { untilText } from "./page-scripts.mjs";
import { descendantsOf } from "./process-tree.mjs";
import { connectInspector, pageThrough } from "./web-inspector.mjs";
import { Driver, freePort, waitForExit } from "./webdriver.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));

export const appId = process.env.TOLVA_APP_ID ?? "dev.tolva.desktop";
export const binary = process.env.TOLVA_BINARY ?? join(repo, "build/src/tolva");
/** The network's service from the same build as the app. */
export const controlPlaneBinary =
  process.env.TOLVA_CONTROL_PLANE_BINARY ?? join(dirname(binary), "control-plane/tolva-control-plane");

/**
 * The same app with its page pointed at loopback stand-ins: the OpenAI API on port 18401, the
 * Anthropic API on 18402 and the Telegram Bot API on 18403.
 */
export const standInBinary = process.env.TOLVA_STAND_IN_BINARY ?? join(repo, "build/src/tolva-with-stand-ins");

/** Screenshots and other files a test leaves for people to look at. */
export const outputDir = process.env.TOLVA_TEST_OUTPUT ?? join(repo, "build/test-output/e2e");

/** The stand-in inference server (tests/stand-ins/llama-server), which every launch starts as the engine. */
export const standInEngine = join(repo, "tests/stand-ins/llama-server/llama-server");

/** Where the app serves its engine. */
export const engineUrl = "http://127.0.0.1:8317";

/** A control plane nobody answers at; every launch uses it unless `env` names another. */
export const unreachableControlPlane = "http://127.0.0.1:9/control";

// No launch reaches a real engine or control plane by accident.
const standInServices = { TOLVA_LLAMA_SERVER: standInEngine, TOLVA_CONTROL_PLANE_URL: unreachableControlPlane };

// The catalog's models, by the file names the app looks for.
const modelFiles = ["Qwen3-8B-Q4_K_M.gguf", "Qwen3-4B-Instruct-2507-Q4_K_M.gguf"];

/** A temporary home for launchTolva; `dataDirOf(home)` is where the app keeps its files there. */
export function makeHome() {
  return mkdtemp(join(tmpdir(), "tolva-e2e-"));
}

export function dataDirOf(home) {
  return join(home, "data", appId);
}

/**
 * Puts stand-ins for the catalog's model files in `home`'s data directory, so the app takes the
 * models for downloaded and starts the engine. `script` (see tests/stand-ins/llama-server), when
 * given, is what the engine answers with either model; without it the engine answers
 * "You said: {last user message}".
 */
export async function placeModels(home, script) {
  const models = join(dataDirOf(home), "models");
  await mkdir(models, { recursive: true });
  for (const file of modelFiles) {
    await writeFile(join(models, file), "GGUF stand-in model");
    if (script !== undefined) await writeFile(join(models, `${file}.replies.json`), JSON.stringify(script));
  }
}

/** Turns sharing on in `home` before the app starts, within limits that a test machine passes. */
export async function shareFromTheStart(home) {
  await mkdir(dataDirOf(home), { recursive: true });
  await writeFile(
    join(dataDirOf(home), "settings.json"),
    JSON.stringify({
      shareCompute: true,
      onlyWhilePluggedIn: false,
      onlyWhileIdle: false,
      maxGpuPercent: 50,
      maxStorageBytes: 1e12,
      maxMonthlyBandwidthBytes: 1e12,
      paused: false,
    }),
  );
}

/** Every file below `dir`, for looking through what the app keeps. */
export async function filesUnder(dir) {
  const entries = await readdir(dir, { withFileTypes: true, recursive: true });
  return entries.filter((e) => e.isFile()).map((e) => join(e.parentPath ?? e.path, e.name));
}

/**
 * Launches Tolva with --automation. `env` adds to the environment (stand-in addresses, say) and
 * overrides the stand-in engine and the unreachable control plane.
 * Without `home` a temporary one is made and removed again by close(); a given home is kept, so
 * a second launch finds what the first one left. close() ends the session and the driver.
 */
export async function launchTolva({ env = {}, home: given, binary: program = binary } = {}) {
  const home = given ?? (await makeHome());
  const dataHome = join(home, "data");
  const driver = await Driver.start({
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(home, "cache"), ...standInServices, ...env },
  });
  let session;
  try {
    session = await driver.newSession({
      "webkitgtk:browserOptions": { binary: program, args: ["--automation"] },
    });
    await session.setScriptTimeout(20000);
  } catch (error) {
    const output = driver.output();
    await driver.stop();
    if (!given) await rm(home, { recursive: true, force: true });
    // Some errors (a timeout's DOMException) have a read-only message: wrap instead of appending.
    throw new Error(`${error.message}${output ? `\n--- driver and app output ---\n${output}` : ""}`, { cause: error });
  }
  const appPid = () => {
    const real = realpathSync(program);
    return driver.descendants().find((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === real;
      } catch {
        return false;
      }
    });
  };
  return {
    driver,
    session,
    home,
    dataDir: dataDirOf(home),
    /**
     * Ends the app with a termination request, as Quit does, so its own exit path runs (the page
     * saving what it has not saved yet, the engine being stopped); then stops the driver.
     */
    async quit() {
      const started = driver.descendants();
      const pid = appPid();
      try {
        if (pid === undefined) throw new Error("the app is not running");
        process.kill(pid, "SIGTERM");
        await waitForExit([pid], 10000);
      } finally {
        await driver.stop({ also: started });
        if (!given) await rm(home, { recursive: true, force: true });
      }
    },
    async close() {
      // Ending the session closes the window and the app exits; its web processes are then no
      // longer the driver's descendants, so note them first.
      const started = driver.descendants();
      try {
        await session.close();
      } finally {
        await driver.stop({ also: started });
        if (!given) await rm(home, { recursive: true, force: true });
      }
    },
  };
}

/**
 * Launches Tolva without WebDriver, its page reachable through WebKit's remote inspector instead
 * (see web-inspector.mjs), in `home` with `env` added as launchTolva adds it. Answers the child
 * process, the inspector connection and page helpers, the inspector's `address`, what the app wrote
 * to stderr so far, and stop(): a termination request, then whatever of the tree is left is killed.
 */
export async function launchInspected({ home, env = {}, program = binary }) {
  const address = `127.0.0.1:${await freePort()}`;
  const app = spawn(program, [], {
    env: {
      ...process.env,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      WEBKIT_INSPECTOR_HTTP_SERVER: address,
      ...standInServices,
      ...env,
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  app.stderr.on("data", (d) => (stderr += d));
  const exited = once(app, "exit");
  const ended = exited.then(() => Promise.reject(new Error(`the app ended at start: ${stderr}`)));
  ended.catch(() => {});
  let inspector;
  try {
    inspector = await Promise.race([connectInspector(address), ended]);
  } catch (error) {
    app.kill("SIGKILL");
    throw error;
  }
  return {
    app,
    address,
    inspector,
    page: pageThrough(inspector),
    stderr: () => stderr,
    async stop() {
      inspector.close();
      const helpers = descendantsOf(app.pid);
      if (app.exitCode === null && app.signalCode === null) {
        app.kill("SIGTERM");
        await Promise.race([exited, delay(10000)]);
      }
      await waitForExit([app.pid, ...helpers], 5000);
    },
  };
}

/**
 * Sends one command through the page's message handler, as the bridge does, and answers
 * {ok: true, value} or {ok: false, error}.
 */
export function callCommand(session, command, args = {}) {
  return session.executeAsync(
    `const [command, args, done] = arguments;
     window.webkit.messageHandlers.tolva.postMessage(JSON.stringify({ command, args })).then(
       (reply) => done({ ok: true, value: JSON.parse(reply) }),
       (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error) }));`,
    [command, args],
  );
}

/** callCommand's value; a failed command throws its error. */
export async function commandValue(session, command, args = {}) {
  const reply = await callCommand(session, command, args);
  if (!reply.ok) throw new Error(`${command} failed: ${reply.error}`);
  return reply.value;
}

/** Sets the settings named in `changes`, keeping the others as they are; answers the new settings. */
export async function changeSettings(session, changes) {
  const settings = { ...(await commandValue(session, "get_settings")), ...changes };
  await commandValue(session, "set_settings", { settings });
  return settings;
}

/**
 * Runs `body` (an async function body) in the page with `bridge` bound to the page's own bridge
 * object and `args` to the given arguments; answers {ok: true, value} or {ok: false, error}.
 */
export function withPageBridge(session, body, args = []) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     const bridge = window.__tolvaBridge;
     (async () => { ${body} })().then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error) }));`,
    args,
  );
}

/** The text the window shows. */
export function shownText(session) {
  return session.execute("return document.body.innerText;");
}

/** What the window shows at the points the tests wait for, as [css, text] for waitForText. */
export const shows = {
  terms: [".terms-card button", "Agree and start using Tolva"],
  engineReady: [".sidebar-footer", "Local engine ready"],
};

const agreeButton = ".terms-card button.primary";

/** Accepts the first-run terms once their screen shows. */
export async function acceptTerms(session) {
  await waitForText(session, ...shows.terms);
  await (await session.find(agreeButton)).click();
}

/** acceptTerms for a page driven through the inspector (pageThrough), with the page's own click. */
export async function acceptTermsThrough(page) {
  await page.waitForText(...shows.terms);
  if (!(await page.clickText(agreeButton, "Agree"))) throw new Error("no button to accept the terms");
}

/** Types `text` into the prompt box as the user would, and presses Enter. */
export async function typePrompt(session, text) {
  await (await session.find("textarea")).type(`${text}\uE007`);
}

/**
 * Waits, without polling, until an element matching `css` has `text` in its text; answers that
 * element's text. The session's script timeout bounds the wait.
 */
export async function waitForText(session, css, text) {
  try {
    return await waitInPage(session, css, text);
  } catch (error) {
    // Say what the window showed instead, or a timeout says nothing about why.
    const shown = await shownText(session).catch((e) => `(unreadable: ${e.message})`);
    // Some errors (a timeout's DOMException) have a read-only message: wrap instead of appending.
    throw new Error(`${error.message}\nwaiting for "${text}" in ${css}; the window shows:\n${shown}`, { cause: error });
  }
}

function waitInPage(session, css, text) {
  return session.executeAsync(
    `const [css, text, done] = arguments;
     (${untilText})(css, text).then(done);`,
    [css, text],
  );
}

/** Resolves once the page has painted twice more, so what follows sees what the DOM holds. */
export function afterPaint(session) {
  return session.executeAsync(
    `const done = arguments[0];
     requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`,
  );
}

/**
 * A PNG of the window as the DOM holds it now. Where the view paints without compositing (GL in
 * software, as here), WebDriver's screenshot waits for the next paint, which a still page never
 * makes: a pixel that changes by an invisible step keeps the page painting until it is taken.
 */
export async function screenshot(session) {
  await afterPaint(session);
  await session.execute(
    `const dot = document.createElement("div");
     dot.id = "tolva-screenshot-nudge";
     dot.style.cssText = "position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none";
     document.body.appendChild(dot);
     let odd = false;
     dot.dataset.timer = String(setInterval(() => {
       odd = !odd;
       dot.style.background = odd ? "rgba(0, 0, 0, 0.01)" : "transparent";
     }, 16));`,
  );
  try {
    return await session.screenshot();
  } finally {
    await session.execute(
      `const dot = document.getElementById("tolva-screenshot-nudge");
       if (dot) { clearInterval(Number(dot.dataset.timer)); dot.remove(); }`,
    );
  }
}

/** Takes a screenshot and leaves it in outputDir as `name`; answers the PNG. */
export async function saveScreenshot(session, name) {
  const png = await screenshot(session);
  await mkdir(outputDir, { recursive: true });
  await writeFile(join(outputDir, name), png);
  return png;
}
