/** The members of a stored provider account that routing and the clients read. */
export interface AccountFields {
  provider: string;
  authType: string;
  apiKey?: string;
  token?: string;
}

/** Only the member that routing reads from the organisation policy. */
export interface PolicyFields {
  allowProviderAccounts?: boolean;
}

export interface Credential {
  kind: "subscription-token" | "api-key";
  value: string;
}
