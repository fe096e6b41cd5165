import type { AccountFields, Credential } from "./account-types";

/** The credential an account carries, or null when it has none. */
export function accountCredential(account: AccountFields): Credential | null {
  const credential: Credential =
    account.authType === "subscription-token"
      ? { kind: "subscription-token", value: account.token ?? "" }
      : { kind: "api-key", value: account.apiKey ?? "" };
  return credential.value ? credential : null;
}
