import { accountCredential, type AccountFields, type PolicyFields } from "../clients";
import { classTier, HARD_TASK_TIER, type PromptClass } from "./prompt-class";

/** Whether the policy lets turns use connected accounts; no policy, or no say in it, allows them. */
export function policyAllowsAccounts(policy: PolicyFields | null | undefined): boolean {
  return policy?.allowProviderAccounts !== false;
}

/** First Anthropic account with a credential, else the first such OpenAI account. */
export function firstUsableAccount<A extends AccountFields>(accounts: readonly A[]): A | null {
  for (const provider of ["anthropic", "openai"]) {
    const found = accounts.find((a) => a.provider === provider && accountCredential(a) !== null);
    if (found) return found;
  }
  return null;
}

/**
 * The account to try for a turn, or null to answer on this Mac. Turns that do not follow the
 * organisation policy (the Telegram channel) pass no policy.
 */
export function pickProviderAccount<A extends AccountFields>(
  accounts: readonly A[],
  promptClass: PromptClass,
  policy: PolicyFields | null | undefined,
): A | null {
  if (!policyAllowsAccounts(policy)) return null;
  if (promptClass === "sensitive") return null;
  if (classTier(promptClass) < HARD_TASK_TIER) return null;
  return firstUsableAccount(accounts);
}
