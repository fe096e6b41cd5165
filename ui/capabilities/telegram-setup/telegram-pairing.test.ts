import { describe, expect, it } from "vitest";
import { TelegramPairing, WRONG_CODE_BUDGET } from "./telegram-pairing";

/** Codes handed out in turn, so a test knows each one. */
function codes(...list: string[]) {
  let next = 0;
  return () => list[next++ % list.length]!;
}

describe("TelegramPairing", () => {
  it("keeps its code until the wrong codes of all chats spend the budget, then makes another", () => {
    const pairing = new TelegramPairing(codes("111111", "222222"));
    let changes = 0;
    pairing.subscribe(() => changes++);
    for (let i = 1; i < WRONG_CODE_BUDGET; i++) expect(pairing.wrongCode()).toBe(false);
    expect(pairing.code).toBe("111111");
    expect(pairing.guessesLeft).toBe(1);
    expect(pairing.wrongCode()).toBe(true);
    expect(pairing.getSnapshot()).toEqual({ code: "222222", problem: null });
    expect(changes).toBe(1);
    expect(pairing.guessesLeft).toBe(WRONG_CODE_BUDGET);
  });

  it("never hands out the spent code again at once", () => {
    const pairing = new TelegramPairing(codes("111111", "111111", "111111", "333333"));
    for (let i = 0; i < WRONG_CODE_BUDGET; i++) pairing.wrongCode();
    expect(pairing.code).toBe("333333");
  });

  it("tells its listeners when a problem comes and goes, and only then", () => {
    const pairing = new TelegramPairing(codes("111111"));
    const seen: Array<string | null> = [];
    pairing.subscribe(() => seen.push(pairing.getSnapshot().problem));
    pairing.setProblem("bad token");
    pairing.setProblem("bad token");
    pairing.setProblem(null);
    expect(seen).toEqual(["bad token", null]);
  });
});
