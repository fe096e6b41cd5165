/** A palette command's score for a query (already trimmed and lower-cased), or null when it does not match. */
export function paletteScore(query: string, text: string): number | null {
  const haystack = text.toLowerCase();
  let score = 0;
  let previous = -1;
  for (const ch of query) {
    if (ch === " ") continue;
    const found = haystack.indexOf(ch, previous + 1);
    if (found < 0) return null;
    score += previous >= 0 && found === previous + 1 ? 3 : 1;
    if (found === 0 || haystack[found - 1] === " ") score += 2;
    previous = found;
  }
  return score;
}

export interface Scored<T> {
  item: T;
  score: number;
}

/** Commands matching the query, best first, ties kept in list order; all of them for an empty query. */
export function rankCommands<T extends { label: string; group: string }>(
  commands: readonly T[],
  rawQuery: string,
): T[] {
  const query = rawQuery.trim().toLowerCase();
  if (query === "") return [...commands];
  const scored: Scored<T>[] = [];
  for (const item of commands) {
    const score = paletteScore(query, `${item.label} ${item.group}`);
    if (score !== null) scored.push({ item, score });
  }
  // Array.prototype.sort is stable, so equal scores keep their order.
  return scored.sort((a, b) => b.score - a.score).map((s) => s.item);
}
