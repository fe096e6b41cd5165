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

/**
 * The elements whose content is wider than their box, each as a short description, for a check
 * that nothing on screen is cut or runs out of its card. Left out: what is meant to hide a part
 * (a scrolling box, text cut with an ellipsis, a label for screen readers only), the fields (their text scrolls inside them), and
 * what is not shown. The page itself counts too: it must not scroll sideways.
 */
export function overflowingElements() {
  const found = [];
  const describe = (el) =>
    `${el.tagName.toLowerCase()}${el.className && typeof el.className === "string" ? `.${el.className.trim().split(/\s+/).join(".")}` : ""}` +
    ` (${el.scrollWidth} > ${el.clientWidth}): ${JSON.stringify((el.textContent ?? "").trim().slice(0, 60))}`;
  if (document.documentElement.scrollWidth > document.documentElement.clientWidth)
    found.push(`the page (${document.documentElement.scrollWidth} > ${document.documentElement.clientWidth})`);
  for (const el of document.body.querySelectorAll("*")) {
    if (["INPUT", "TEXTAREA", "SELECT", "OPTION", "SCRIPT", "STYLE", "svg"].includes(el.tagName)) continue;
    if (el.closest("svg")) continue;
    if (el.clientWidth === 0 || el.getClientRects().length === 0) continue;
    const style = getComputedStyle(el);
    if (style.visibility === "hidden") continue;
    // Text for screen readers only, clipped to nothing on purpose.
    if ((style.clip && style.clip !== "auto") || (style.clipPath && style.clipPath !== "none")) continue;
    if (["auto", "scroll"].includes(style.overflowX) || style.textOverflow === "ellipsis") continue;
    // A pixel's rounding is not a cut.
    if (el.scrollWidth > el.clientWidth + 1) found.push(describe(el));
  }
  return found;
}
