import { useLayoutEffect, useRef, type RefObject } from "react";
import { hasPrefix } from "./has-prefix";

// Blocks whose last child may hold more of the same text; inline elements are not entered, so
// text that follows "**bold**" is not shown bold.
const BLOCKS = new Set(["P", "LI", "H1", "H2", "H3", "H4", "H5", "H6", "BLOCKQUOTE", "UL", "OL", "DIV", "PRE"]);

/** The innermost last block of `container`, where text that continues its content belongs. */
export function unparsedTextHost(container: Element): Element {
  let host = container;
  for (let node = container.lastChild; node instanceof Element; node = node.lastChild) {
    // A code block's text is in the code element of its pre.
    const inCode = node.tagName === "CODE" && host.tagName === "PRE";
    if (!BLOCKS.has(node.tagName) && !inCode) break;
    host = node;
  }
  return host;
}

interface Shown {
  host: Element;
  nodes: Text[];
  text: string;
}

function removeAll(shown: Shown | null): void {
  for (const node of shown?.nodes ?? []) node.remove();
}

/**
 * Shows `text` as plain text at the end of `container` until the next render: inside its last
 * block when `continues` (the text goes on from it), else after everything. It is kept apart from
 * React's own nodes and put back after every commit, so React's changes never meet it.
 *
 * Text that only grows is added as a new node after the ones shown. WebKit lays out just the end
 * of a block for a node appended last; changing a node's text, or removing one, lays out and
 * repaints the whole paragraph, which on a long streamed paragraph costs more than a frame.
 */
export function useUnparsedText(container: RefObject<HTMLElement | null>, text: string, continues: boolean): void {
  const shown = useRef<Shown | null>(null);
  useLayoutEffect(() => {
    const was = shown.current;
    if (text === "" || !container.current) {
      removeAll(was);
      shown.current = null;
      return;
    }
    const host = continues ? unparsedTextHost(container.current) : container.current;
    if (was && was.host === host && host.lastChild === was.nodes[was.nodes.length - 1] && hasPrefix(text, was.text)) {
      if (text !== was.text) {
        was.nodes.push(host.appendChild(document.createTextNode(text.slice(was.text.length))));
        was.text = text;
      }
      return;
    }
    removeAll(was);
    shown.current = { host, nodes: [host.appendChild(document.createTextNode(text))], text };
  });
  useLayoutEffect(
    () => () => {
      removeAll(shown.current);
      shown.current = null;
    },
    [],
  );
}
