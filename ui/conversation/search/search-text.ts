/** A part of a shown text, marked when it is one of the searched words. */
export interface TextPart {
  text: string;
  match: boolean;
}

/** The searched words: lower-cased, split on white space, each once, longest first. */
export function searchTerms(query: string): string[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return [...new Set(words)].sort((a, b) => b.length - a.length);
}

/**
 * Lower-cases a text for matching. Offsets into the result must be offsets into the text, so a
 * character whose lower case is longer (as "İ" is) is kept as it is.
 */
export function foldCase(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let folded = "";
  for (const char of text) {
    const l = char.toLowerCase();
    folded += l.length === char.length ? l : char;
  }
  return folded;
}

/** True when every term occurs in the folded text. */
export function hasEveryTerm(folded: string, terms: readonly string[]): boolean {
  return terms.length > 0 && terms.every((term) => folded.includes(term));
}

/** The spans [start, end) where any term occurs, in order and not overlapping. */
export function matchSpans(folded: string, terms: readonly string[]): [number, number][] {
  const spans: [number, number][] = [];
  for (let at = 0; at < folded.length;) {
    let best = -1;
    let bestTerm = "";
    for (const term of terms) {
      const found = folded.indexOf(term, at);
      if (found !== -1 && (best === -1 || found < best || (found === best && term.length > bestTerm.length))) {
        best = found;
        bestTerm = term;
      }
    }
    if (best === -1) break;
    spans.push([best, best + bestTerm.length]);
    at = best + bestTerm.length;
  }
  return spans;
}

/**
 * The piece of `text` around its first match, at most about `width` characters, with every match
 * in it marked. White space runs become one space, so a snippet reads as one line.
 */
export function snippet(text: string, folded: string, terms: readonly string[], width = 120): TextPart[] {
  const spans = matchSpans(folded, terms);
  const first = spans[0]?.[0] ?? 0;
  let start = Math.max(0, first - Math.floor(width / 3));
  const end = Math.min(text.length, start + width);
  start = Math.max(0, Math.min(start, end - width));
  const parts: TextPart[] = [];
  const push = (from: number, to: number, match: boolean) => {
    if (to <= from) return;
    const piece = text.slice(from, to).replace(/\s+/g, " ");
    const last = parts[parts.length - 1];
    if (last && last.match === match) last.text += piece;
    else parts.push({ text: piece, match });
  };
  if (start > 0) parts.push({ text: "…", match: false });
  let at = start;
  for (const [s, e] of spans) {
    if (e <= start) continue;
    if (s >= end) break;
    push(at, Math.max(at, s), false);
    push(Math.max(at, s), Math.min(e, end), true);
    at = Math.min(e, end);
  }
  push(at, end, false);
  if (end < text.length) {
    const last = parts[parts.length - 1];
    if (last && !last.match) last.text += "…";
    else parts.push({ text: "…", match: false });
  }
  return parts;
}
