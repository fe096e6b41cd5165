import type { AccountFields, PolicyFields } from "../clients";
import { accountLocationLabel } from "./message-route";
import { firstUsableAccount, policyAllowsAccounts } from "./pick-provider-account";

/** The line under the chat input that says where turns are answered. */
export function routingStatusLine(accounts: readonly AccountFields[], policy: PolicyFields | null | undefined): string {
  const account = policyAllowsAccounts(policy) ? firstUsableAccount(accounts) : null;
  if (!account) return "answering on this Mac";
  return `answering on this Mac, hard tasks via ${accountLocationLabel(account)}`;
}
