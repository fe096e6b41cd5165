// A client of WebKitGTK's remote inspector, served over HTTP when the app runs with
// WEBKIT_INSPECTOR_HTTP_SERVER=host:port. It reaches what WebDriver cannot: the heap's own
// collection (Heap.gc), and a page whose process was replaced. WebDriver and this server cannot
// serve one app at once, so a run that needs either drives the page from here.
import { createRequire } from "node:module";
import { setTimeout as delay } from "node:timers/promises";
import { clickText, sendPrompt, untilText } from "./page-scripts.mjs";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const WebSocket = require("ws");

// The listing page names each inspectable page's socket in its "Inspect" button.
async function pageSocket(address, within) {
  const deadline = Date.now() + within;
  for (;;) {
    try {
      const listing = await (await fetch(`http://${address}/`, { signal: AbortSignal.timeout(2000) })).text();
      const path = /'\/socket\/(\d+\/\d+\/WebPage)'/.exec(listing)?.[1];
      if (path) return `ws://${address}/socket/${path}`;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) throw new Error(`no inspectable page at ${address} within ${within} ms`);
    await delay(100);
  }
}

/**
 * Connects to the app's one page. call(method, params) sends an inspector command to the page and
 * answers its result; evaluate(expression) answers the expression's value, awaited when it is a
 * promise; callFunction(fn, args) does the same for a call of a function with JSON arguments.
 */
export async function connectInspector(address, { within = 30000, answerWithin = 180000 } = {}) {
  const ws = new WebSocket(await pageSocket(address, within));
  const pending = new Map();
  let nextId = 1;
  let target;
  const pageCreated = new Promise((resolve) => {
    ws.on("message", (data) => {
      const message = JSON.parse(data.toString());
      if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
        target = message.params.targetInfo.targetId;
        resolve();
      }
      if (message.method === "Target.targetDestroyed" && message.params.targetId === target) failAll("the page went away");
      if (message.method !== "Target.dispatchMessageFromTarget") return;
      const inner = JSON.parse(message.params.message);
      const waiting = pending.get(inner.id);
      if (!waiting) return;
      pending.delete(inner.id);
      if (inner.error) waiting.reject(new Error(`${inner.error.message}`));
      else waiting.resolve(inner.result);
    });
  });
  let timer;
  try {
    await Promise.race([
      new Promise((resolve, reject) => {
        ws.once("open", resolve);
        ws.once("error", reject);
      }).then(() => pageCreated),
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no page on the inspector's socket within ${within} ms`)), within);
      }),
    ]);
  } catch (error) {
    ws.terminate();
    throw error;
  } finally {
    clearTimeout(timer);
  }
  ws.on("close", () => failAll("the inspector connection closed"));

  function failAll(why) {
    for (const waiting of pending.values()) waiting.reject(new Error(why));
    pending.clear();
  }

  function call(method, params = {}) {
    const id = nextId++;
    const message = JSON.stringify({ id, method, params });
    ws.send(JSON.stringify({ id: nextId++, method: "Target.sendMessageToTarget", params: { targetId: target, message } }));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        pending.delete(id);
        reject(new Error(`no answer to ${method} within ${answerWithin} ms`));
      }, answerWithin);
      const settle = (then) => (value) => {
        clearTimeout(timer);
        then(value);
      };
      pending.set(id, { resolve: settle(resolve), reject: settle(reject) });
    });
  }

  // Every object a call leaves on the page side is in a group of its own, released after the
  // call, so the inspector holds nothing from one call to the next.
  let nextGroup = 1;

  // This WebKit ignores Runtime.evaluate's awaitPromise, so every value goes through a promise.
  // A page that is still loading may replace its context between the steps, which loses the
  // injected script or the objects of the old one; then try again.
  async function awaitedValue(start, attempts) {
    const objectGroup = `tolva-client-${nextGroup++}`;
    try {
      const promise = await start(objectGroup);
      if (promise.wasThrown) throw new Error(`in the page: ${promise.result.description}`);
      const settled = await call("Runtime.awaitPromise", { promiseObjectId: promise.result.objectId, returnByValue: true });
      if (settled.wasThrown) throw new Error(`in the page: ${settled.result.description ?? JSON.stringify(settled.result.value)}`);
      return settled.result.value;
    } catch (error) {
      if (attempts <= 1 || !/Missing injected script|Could not find object with given id/.test(error.message)) throw error;
      await delay(100);
      return await awaitedValue(start, attempts - 1);
    } finally {
      await call("Runtime.releaseObjectGroup", { objectGroup }).catch(() => {});
    }
  }

  function evaluate(expression, attempts = 20) {
    return awaitedValue((objectGroup) => call("Runtime.evaluate", { expression: `Promise.resolve(${expression})`, objectGroup }), attempts);
  }

  // Calls the function whose source is `fn` with `args` (JSON values); the named functions in
  // `uses` are declared beside it, for it to call. The source stays the same from call to call, so
  // the page compiles it once; an expression with the arguments written in would be new code, kept
  // in the engine's code cache, at every call.
  function callFunction(fn, args = [], { attempts = 20, uses = [] } = {}) {
    const declarations = uses.map(String).join("\n");
    return awaitedValue(async (objectGroup) => {
      const global = await call("Runtime.evaluate", { expression: "globalThis", objectGroup });
      return call("Runtime.callFunctionOn", {
        objectId: global.result.objectId,
        functionDeclaration: `function (...args) { ${declarations}\nreturn Promise.resolve((${fn}).apply(null, args)); }`,
        arguments: args.map((value) => ({ value })),
      });
    }, attempts);
  }

  await call("Runtime.enable");
  return { call, evaluate, callFunction, close: () => ws.close() };
}

/**
 * The page's helpers, run through the inspector: an app whose inspector serves Heap.gc cannot be
 * driven by WebDriver too, so clicks and typing are the page's own events.
 */
export function pageThrough(inspector, { waitMs = 120000 } = {}) {
  return {
    // Resolves once an element matching `css` holds `text`, without polling.
    waitForText: (css, text) => inspector.callFunction(untilText, [css, text, waitMs]),
    // Clicks the element matching `css` whose text holds `text`; answers whether there was one.
    clickText: (css, text) => inspector.callFunction(clickText, [css, text]),
    // Types `text` into the prompt box as the user would, and presses Enter.
    send: (text) => inspector.callFunction(sendPrompt, [text]),
  };
}
