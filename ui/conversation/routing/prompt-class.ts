export type PromptClass = "sensitive" | "long-context" | "coding" | "reasoning" | "lightweight" | "general";

const TIERS: Record<PromptClass, number> = {
  lightweight: 1,
  sensitive: 1,
  general: 2,
  coding: 3,
  reasoning: 3,
  "long-context": 4,
};

/** Quality tier of a class; tiers 3 and 4 are the hard tasks that may go to an account. */
export function classTier(promptClass: PromptClass): number {
  return TIERS[promptClass];
}

export const HARD_TASK_TIER = 3;
