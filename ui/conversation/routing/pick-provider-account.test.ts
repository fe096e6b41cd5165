import { describe, expect, it } from "vitest";
import { accountCredential, type AccountFields } from "../clients";
import { routeBadgeText, providerRoute, LOCAL_ROUTE } from "./message-route";
import { pickProviderAccount } from "./pick-provider-account";
import type { PromptClass } from "./prompt-class";
import { routingStatusLine } from "./routing-status-line";

const anthropic: AccountFields = { provider: "anthropic", authType: "api-key", apiKey: "sk-ant" };
const anthropicNoKey: AccountFields = { provider: "anthropic", authType: "api-key", apiKey: "" };
const anthropicToken: AccountFields = { provider: "anthropic", authType: "subscription-token", token: "tok" };
const openai: AccountFields = { provider: "openai", authType: "api-key", apiKey: "sk-oa" };

describe("accountCredential", () => {
  it.each<[string, AccountFields, ReturnType<typeof accountCredential>]>([
    ["api key", anthropic, { kind: "api-key", value: "sk-ant" }],
    ["token", anthropicToken, { kind: "subscription-token", value: "tok" }],
    ["token account ignores its api key", { provider: "openai", authType: "subscription-token", apiKey: "k" }, null],
    ["empty key", anthropicNoKey, null],
    ["missing key", { provider: "openai", authType: "api-key" }, null],
  ])("%s", (_name, account, expected) => {
    expect(accountCredential(account)).toEqual(expected);
  });
});

describe("pickProviderAccount", () => {
  const cases: Array<[string, AccountFields[], PromptClass, object | null, AccountFields | null]> = [
    ["coding with only OpenAI", [openai], "coding", null, openai],
    ["coding with both prefers Anthropic", [openai, anthropic], "coding", null, anthropic],
    ["Anthropic without a key falls to OpenAI", [anthropicNoKey, openai], "coding", null, openai],
    ["first Anthropic account with a credential", [anthropicNoKey, anthropicToken], "reasoning", null, anthropicToken],
    ["sensitive stays local", [anthropic], "sensitive", null, null],
    ["general stays local", [anthropic], "general", null, null],
    ["lightweight stays local", [anthropic], "lightweight", null, null],
    ["long context goes out", [anthropic], "long-context", {}, anthropic],
    ["policy allowing", [anthropic], "coding", { allowProviderAccounts: true }, anthropic],
    ["policy blocking keeps long context local", [anthropic], "long-context", { allowProviderAccounts: false }, null],
    ["no accounts", [], "coding", null, null],
  ];
  it.each(cases)("%s", (_name, accounts, promptClass, policy, expected) => {
    expect(pickProviderAccount(accounts, promptClass, policy)).toBe(expected);
  });
});

describe("routingStatusLine", () => {
  it.each<[string, AccountFields[], object | null, string]>([
    ["no accounts", [], null, "answering on this Mac"],
    ["Anthropic", [openai, anthropic], null, "answering on this Mac, hard tasks via your Claude account"],
    [
      "OpenAI",
      [anthropicNoKey, openai],
      { allowProviderAccounts: true },
      "answering on this Mac, hard tasks via your OpenAI account",
    ],
    ["blocked", [anthropic], { allowProviderAccounts: false }, "answering on this Mac"],
  ])("%s", (_name, accounts, policy, expected) => {
    expect(routingStatusLine(accounts, policy)).toBe(expected);
  });
});

describe("routes", () => {
  it("names where the answer ran", () => {
    expect(routeBadgeText(LOCAL_ROUTE)).toBe("Local · your Mac");
    expect(routeBadgeText(providerRoute(anthropic))).toBe("Connected account · your Claude account");
    expect(providerRoute(openai)).toEqual({ tier: "provider", locationLabel: "your OpenAI account" });
  });
});
