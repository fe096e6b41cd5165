// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { TelegramConfigView } from "../../bridge";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import { TelegramPairing, WRONG_CODE_BUDGET } from "../../capabilities/telegram-setup";
import { RecordsStore } from "../common";
import { ChannelsSection } from "./channels-section";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
});

const withToken: TelegramConfigView = { hasToken: true, tokenMasked: "••••abcd", enabled: true };

function show(telegram: TelegramConfigView, pairing: TelegramPairing) {
  const store = new RecordsStore({ bridge: new FakeBridge().bridge });
  const records = { ...store.getSnapshot(), telegram };
  const container = document.createElement("div");
  const root = createRoot(container);
  act(() => root.render(<ChannelsSection store={store} records={records} pairing={pairing} />));
  unmount = () => act(() => root.unmount());
  return container;
}

function pairingWith(...codes: string[]) {
  let next = 0;
  return new TelegramPairing(() => codes[next++ % codes.length]!);
}

describe("the Channels section's Telegram card", () => {
  it("shows the new code once the wrong codes spent the budget", () => {
    const pairing = pairingWith("111111", "222222");
    const card = show(withToken, pairing);
    expect(card.textContent).toContain("Pairing code: 111111 - message your bot this code to pair.");
    act(() => {
      for (let i = 0; i < WRONG_CODE_BUDGET; i++) pairing.wrongCode();
    });
    expect(card.textContent).toContain("Pairing code: 222222 - message your bot this code to pair.");
    expect(card.textContent).not.toContain("111111");
  });

  it("shows why Telegram is not read, and takes it away once it is", () => {
    const pairing = pairingWith("111111");
    const card = show({ ...withToken, boundChatId: 42, boundUserId: 42 }, pairing);
    expect(card.querySelector('[role="alert"]')).toBeNull();
    act(() => pairing.setProblem("Telegram refused the bot token (401 Unauthorized)."));
    expect(card.querySelector('[role="alert"]')?.textContent).toBe(
      "Telegram refused the bot token (401 Unauthorized).",
    );
    expect(card.textContent).toContain("Paired ✓");
    act(() => pairing.setProblem(null));
    expect(card.querySelector('[role="alert"]')).toBeNull();
  });

  it.each([
    ["a private chat", { boundChatId: 42 }, true],
    ["a group with its person", { boundChatId: -100, boundUserId: 7 }, true],
    ["a group kept without its person", { boundChatId: -100 }, false],
  ])("counts %s as paired or not", (_, pairedAs, paired) => {
    const card = show({ ...withToken, ...pairedAs }, pairingWith("111111"));
    expect(card.textContent?.includes("Paired ✓")).toBe(paired);
    expect(card.textContent?.includes("Pairing code: 111111")).toBe(!paired);
  });
});
