import { EDIT_REQUEST_PATTERN, REASONING_PATTERN, SENSITIVE_PATTERNS } from "./classification-patterns";
import { estimateTokens } from "./estimate-tokens";
import { looksLikeCode } from "./looks-like-code";
import type { PromptClass } from "./prompt-class";
import { stripPolitePrefix } from "./strip-polite-prefix";

const LONG_CONTEXT_TOKENS = 6000;
const LIGHTWEIGHT_TOKENS = 200;

/** Whether any of the sensitive patterns matches the text. */
export function isSensitive(text: string): boolean {
  return SENSITIVE_PATTERNS.some((pattern) => pattern.test(text));
}

/** Class of a prompt, judged on the text exactly as typed; the first rule that applies wins. */
export function classifyPrompt(text: string): PromptClass {
  if (isSensitive(text)) return "sensitive";
  const tokens = estimateTokens(text);
  if (tokens > LONG_CONTEXT_TOKENS) return "long-context";
  if (looksLikeCode(text)) return "coding";
  if (REASONING_PATTERN.test(text)) return "reasoning";
  if (tokens < LIGHTWEIGHT_TOKENS && EDIT_REQUEST_PATTERN.test(stripPolitePrefix(text))) return "lightweight";
  return "general";
}
