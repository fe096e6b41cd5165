import { ACTION_VERB_PATTERN, API_PATTERN, CODE_NOUN_PATTERN, CODE_SHAPE_PATTERNS } from "./classification-patterns";

/** Whether the text reads as a coding request. */
export function looksLikeCode(text: string): boolean {
  if (CODE_SHAPE_PATTERNS.some((pattern) => pattern.test(text))) return true;
  if (API_PATTERN.test(text)) return true;
  return ACTION_VERB_PATTERN.test(text) && CODE_NOUN_PATTERN.test(text);
}
