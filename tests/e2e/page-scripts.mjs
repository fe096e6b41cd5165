// Functions that run inside the page, shared by the WebDriver helpers (tolva-app.mjs) and the
// inspector ones (web-inspector.mjs). Each is sent as its source text, so it may use only its
// arguments and the page's globals.

/**
 * Resolves, without polling, with the text of the first element matching `css` that holds `text`.
 * With `withinMs`, rejects after that long; without, the caller bounds the wait.
 */
export function untilText(css, text, withinMs) {
  return new Promise((resolve, reject) => {
    let timer;
    const check = () => {
      const el = [...document.querySelectorAll(css)].find((e) => e.textContent.includes(text));
      if (!el) return false;
      observer.disconnect();
      clearTimeout(timer);
      resolve(el.textContent);
      return true;
    };
    const observer = new MutationObserver(check);
    if (check()) return;
    observer.observe(document, { subtree: true, childList: true, characterData: true });
    if (withinMs !== undefined)
      timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error(`no ${css} with ${JSON.stringify(text)}`));
      }, withinMs);
  });
}

/** Clicks the first element matching `css` whose text holds `text`; answers whether there was one. */
export function clickText(css, text) {
  const el = [...document.querySelectorAll(css)].find((e) => e.textContent.includes(text));
  if (!el) return false;
  el.click();
  return true;
}

/** Types `text` into the prompt box as the user would, and presses Enter. */
export function sendPrompt(text) {
  const box = document.querySelector("textarea");
  if (!box) throw new Error("no prompt box");
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, text);
  box.dispatchEvent(new Event("input", { bubbles: true }));
  box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  return true;
}
