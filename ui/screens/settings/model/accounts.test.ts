import { describe, expect, it } from "vitest";
import type { ProviderAccount } from "../../../bridge";
import { accountRows, canConnect, connectAccount, connectedLine, disconnectAccount } from "./accounts";

const anthropic: ProviderAccount = { provider: "anthropic", authType: "api-key", apiKey: "sk-ant-old", connectedAt: 1 };
const openai: ProviderAccount = { provider: "openai", authType: "subscription-token", token: "tok", connectedAt: 2 };

describe("provider accounts", () => {
  it("connecting again replaces the provider's account and puts it after the other provider's", () => {
    const once = connectAccount([anthropic, openai], "anthropic", "subscription-token", "  new-token \n", 50);
    expect(once).toEqual([
      openai,
      { provider: "anthropic", authType: "subscription-token", token: "new-token", connectedAt: 50 },
    ]);
    const twice = connectAccount(once, "anthropic", "api-key", "sk-ant-2", 60);
    expect(twice.filter((a) => a.provider === "anthropic")).toEqual([
      { provider: "anthropic", authType: "api-key", apiKey: "sk-ant-2", connectedAt: 60 },
    ]);
    expect(twice).toHaveLength(2);
  });

  it("connecting removes every duplicate a hand-edited file may hold", () => {
    expect(connectAccount([anthropic, { ...anthropic, connectedAt: 9 }], "anthropic", "api-key", "k", 3)).toEqual([
      { provider: "anthropic", authType: "api-key", apiKey: "k", connectedAt: 3 },
    ]);
  });

  it("disconnecting removes only that provider", () => {
    expect(disconnectAccount([anthropic, openai], "anthropic")).toEqual([openai]);
  });

  it("gives one row per provider, Anthropic first, with its account", () => {
    expect(accountRows([openai]).map((r) => [r.label, r.account])).toEqual([
      ["Anthropic", null],
      ["OpenAI", openai],
    ]);
    expect(connectedLine(openai)).toBe("Connected · Subscription");
    expect(connectedLine(anthropic)).toBe("Connected · API key");
  });

  it.each([
    ["", false],
    ["  \t", false],
    ["k", true],
  ])("lets %j be connected: %s", (text, allowed) => {
    expect(canConnect(text)).toBe(allowed);
  });
});
