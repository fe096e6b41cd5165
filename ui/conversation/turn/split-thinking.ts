const OPEN = "<think>";
const CLOSE = "</think>";

export interface SplitAnswer {
  reasoning: string;
  answer: string;
  closed: boolean;
}

/** Separates a leading reasoning section from the answer, also while it is still streaming. */
export function splitThinking(text: string): SplitAnswer {
  if (!text.startsWith(OPEN)) return { reasoning: "", answer: text, closed: false };
  const end = text.indexOf(CLOSE);
  if (end === -1) return { reasoning: text.slice(OPEN.length).trim(), answer: "", closed: false };
  return {
    reasoning: text.slice(OPEN.length, end).trim(),
    answer: text.slice(end + CLOSE.length).trimStart(),
    closed: true,
  };
}

/** The answer alone, for channels that do not show reasoning. */
export function stripThinking(text: string): string {
  return splitThinking(text).answer;
}
