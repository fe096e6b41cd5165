import type { TelegramPairing } from "../telegram-setup";

/** The first wait after a wrong code; each further wrong code from that chat doubles it. */
export const FIRST_WAIT_MS = 2_000;
/** The longest wait, so an owner's typos never lock them out for long. */
export const LONGEST_WAIT_MS = 3_600_000;

/** Texts that could be a pairing code; only these count as guesses. */
const CODE_SHAPE = /^\d{6}$/;

/** Wrong codes of one chat in this run, and until when its next code is not looked at. */
export interface ChatGuesses {
  wrong: number;
  untilMs: number;
}

export function waitAfter(wrong: number): number {
  return Math.min(FIRST_WAIT_MS * 2 ** Math.max(0, wrong - 1), LONGEST_WAIT_MS);
}

export type GuessVerdict =
  | { kind: "paired" }
  | { kind: "not-a-code" }
  | { kind: "wrong"; waitMs: number; renewed: boolean }
  | { kind: "waiting"; waitMs: number };

/**
 * Judges one message of an unpaired bot. The code cannot be tried out: a chat that sent a wrong
 * code waits longer after each one before its next code is looked at, and the wrong codes of all
 * chats together spend the code's budget, after which it is replaced.
 */
export function judgeGuess(
  pairing: TelegramPairing,
  guesses: Map<number, ChatGuesses>,
  chatId: number,
  text: string,
  nowMs: number,
): GuessVerdict {
  const mine = guesses.get(chatId);
  if (mine && nowMs < mine.untilMs) return { kind: "waiting", waitMs: mine.untilMs - nowMs };
  const guess = text.trim();
  if (guess === pairing.code) {
    guesses.delete(chatId);
    return { kind: "paired" };
  }
  if (!CODE_SHAPE.test(guess)) return { kind: "not-a-code" };
  const wrong = (mine?.wrong ?? 0) + 1;
  const waitMs = waitAfter(wrong);
  guesses.set(chatId, { wrong, untilMs: nowMs + waitMs });
  return { kind: "wrong", waitMs, renewed: pairing.wrongCode() };
}
