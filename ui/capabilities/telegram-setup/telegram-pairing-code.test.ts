import { describe, expect, it } from "vitest";
import { makePairingCode } from "./telegram-pairing-code";
import { telegramPairing } from "./this-run-pairing";

describe("makePairingCode", () => {
  it.each([
    [0, "100000"],
    [899999, "999999"],
    [900000, "100000"],
    [0xffffffff, "267295"],
  ])("makes six digits from %i", (random, code) => {
    expect(makePairingCode(() => random)).toBe(code);
  });

  it("makes this run's code once, from the cryptographic source", () => {
    expect(telegramPairing.code).toMatch(/^[1-9]\d{5}$/);
    const codes = new Set(Array.from({ length: 50 }, () => makePairingCode()));
    expect(codes.size).toBeGreaterThan(1);
  });
});
