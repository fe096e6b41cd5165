import type { ProviderAccount, ProviderAuthType } from "../../../bridge";

export interface ProviderInfo {
  provider: "anthropic" | "openai";
  label: string;
  /** Shown under the field when "Subscription" is chosen. */
  subscriptionHelp: string;
}

export const PROVIDERS: readonly ProviderInfo[] = [
  {
    provider: "anthropic",
    label: "Anthropic",
    subscriptionHelp:
      "Run `claude setup-token` and paste the result. Anthropic currently rejects these outside its own CLI, so Tolva will fall back to your Mac.",
  },
  { provider: "openai", label: "OpenAI", subscriptionHelp: "Paste the access token from your Codex CLI login." },
];

export interface AccountRow extends ProviderInfo {
  /** The stored account of this provider, or null when none is connected. */
  account: ProviderAccount | null;
}

/** One row per provider, in the fixed order, each with its stored account if any. */
export function accountRows(accounts: readonly ProviderAccount[]): AccountRow[] {
  return PROVIDERS.map((info) => ({ ...info, account: accounts.find((a) => a.provider === info.provider) ?? null }));
}

/** "Connected · API key" or "Connected · Subscription". */
export function connectedLine(account: ProviderAccount): string {
  return `Connected · ${account.authType === "subscription-token" ? "Subscription" : "API key"}`;
}

export function fieldLabel(authType: ProviderAuthType): string {
  return authType === "subscription-token" ? "Subscription token" : "API key";
}

/** Whether "Connect" may be pressed: a credential of white space alone is no credential. */
export function canConnect(text: string): boolean {
  return text.trim() !== "";
}

/**
 * The list after connecting: every account of the provider goes (so the list never holds two of
 * one provider) and the new one is placed after the others.
 */
export function connectAccount(
  accounts: readonly ProviderAccount[],
  provider: string,
  authType: ProviderAuthType,
  text: string,
  now: number,
): ProviderAccount[] {
  const credential = text.trim();
  const account: ProviderAccount =
    authType === "subscription-token"
      ? { provider, authType, token: credential, connectedAt: now }
      : { provider, authType, apiKey: credential, connectedAt: now };
  return [...disconnectAccount(accounts, provider), account];
}

export function disconnectAccount(accounts: readonly ProviderAccount[], provider: string): ProviderAccount[] {
  return accounts.filter((a) => a.provider !== provider);
}
