// Starts the real Tolva binary under WebKitWebDriver, each launch with its own data home, and
// offers the page-side helpers the end-to-end tests share.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { Driver } from "./webdriver.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));

export const appId = process.env.TOLVA_APP_ID ?? "dev.tolva.desktop";
export const binary = process.env.TOLVA_BINARY ?? join(repo, "build/src/lib/platform/gtk/tolva");

/**
 * Launches Tolva with --automation. `env` adds to the environment (stand-in addresses, say).
 * The result's close() ends the session, the driver and removes the temporary home.
 */
export async function launchTolva({ env = {} } = {}) {
  const home = await mkdtemp(join(tmpdir(), "tolva-e2e-"));
  const dataHome = join(home, "data");
  const driver = await Driver.start({
    env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: join(home, "cache"), ...env },
  });
  let session;
  try {
    session = await driver.newSession({
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    });
    await session.setScriptTimeout(20000);
  } catch (error) {
    const output = driver.output();
    await driver.stop();
    await rm(home, { recursive: true, force: true });
    error.message += output ? `\n--- driver and app output ---\n${output}` : "";
    throw error;
  }
  return {
    driver,
    session,
    home,
    dataDir: join(dataHome, appId),
    async close() {
      // Ending the session closes the window and the app exits; its web processes are then no
      // longer the driver's descendants, so note them first.
      const started = driver.descendants();
      try {
        await session.close();
      } finally {
        await driver.stop({ also: started });
        await rm(home, { recursive: true, force: true });
      }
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

/** Waits, without polling, until the element matching `css` shows `text`; answers its text. */
export function waitForText(session, css, text) {
  return session.executeAsync(
    `const [css, text, done] = arguments;
     const check = () => {
       const el = document.querySelector(css);
       if (el && el.textContent === text) { observer.disconnect(); done(el.textContent); return true; }
       return false;
     };
     const observer = new MutationObserver(check);
     if (!check()) observer.observe(document, { subtree: true, childList: true, characterData: true });`,
    [css, text],
  );
}
