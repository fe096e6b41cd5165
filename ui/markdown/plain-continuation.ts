import type { Token } from "markdown-it";

function sameAttrs(a: Token["attrs"], b: Token["attrs"]): boolean {
  if (a === null || b === null) return a === b;
  return a.length === b.length && a.every(([name, value], i) => name === b[i]![0] && value === b[i]![1]);
}

// Everything rendering reads, apart from an inline token's children, which are compared one by one.
function sameShape(a: Token, b: Token): boolean {
  return (
    a.type === b.type &&
    a.tag === b.tag &&
    a.nesting === b.nesting &&
    a.level === b.level &&
    a.markup === b.markup &&
    a.info === b.info &&
    a.hidden === b.hidden &&
    sameAttrs(a.attrs, b.attrs) &&
    JSON.stringify(a.meta) === JSON.stringify(b.meta)
  );
}

// The same children; when `added` is not empty, the last one is a text that grew by it.
function sameInline(a: Token[], b: Token[], added: string): boolean {
  if (a.length !== b.length || (added !== "" && a.length === 0)) return false;
  return a.every((was, i) => {
    const now = b[i]!;
    if (!sameShape(was, now)) return false;
    if (added === "" || i < a.length - 1) return was.content === now.content;
    return now.type === "text" && now.level === 0 && now.content === was.content + added;
  });
}

/**
 * Whether `next` renders exactly as `shown` with `added` put after the end of its last text, as
 * plain text: the same tokens, the last inline content ending in a text that grew by `added`, and
 * nothing after it but closing tags. Then a streamed block needs no new render, only more text.
 */
export function addsPlainText(shown: Token[], next: Token[], added: string): boolean {
  if (added === "" || shown.length !== next.length) return false;
  let lastInline = -1;
  for (let i = next.length - 1; i >= 0 && lastInline < 0; i--) {
    if (next[i]!.type === "inline") lastInline = i;
    else if (next[i]!.nesting !== -1) return false;
  }
  if (lastInline < 0) return false;
  for (let i = 0; i < next.length; i++) {
    const [a, b] = [shown[i]!, next[i]!];
    if (!sameShape(a, b)) return false;
    if (a.type !== "inline") {
      if (a.content !== b.content) return false;
    } else if (!sameInline(a.children ?? [], b.children ?? [], i === lastInline ? added : "")) {
      return false;
    }
  }
  return true;
}
