import { LEAD_IN_PATTERN } from "./classification-patterns";

const MAX_LEAD_INS = 4;

/** The text without up to four greetings or polite lead-ins at its start. */
export function stripPolitePrefix(text: string): string {
  let rest = text.trim();
  for (let i = 0; i < MAX_LEAD_INS; i++) {
    const match = LEAD_IN_PATTERN.exec(rest);
    if (!match) break;
    rest = rest.slice(match[0].length);
  }
  return rest;
}
