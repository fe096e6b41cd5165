import { makePairingCode } from "./telegram-pairing-code";

/** Wrong codes that all chats together may send before the code is replaced by a new one. */
export const WRONG_CODE_BUDGET = 10;

export interface PairingSnapshot {
  /** The code a chat sends the bot to pair. */
  code: string;
  /** Why Telegram is not being read, for the Channels section; null while it is. */
  problem: string | null;
}

/**
 * This run's pairing code and what the Channels section shows of the channel. The code can be
 * guessed only so often: once the wrong codes of every chat together spend its budget, it is
 * replaced, so trying codes from many chats gains nothing.
 */
export class TelegramPairing {
  private snapshot: PairingSnapshot;
  private wrong = 0;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly makeCode: () => string = () => makePairingCode()) {
    this.snapshot = { code: makeCode(), problem: null };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): PairingSnapshot => this.snapshot;

  get code(): string {
    return this.snapshot.code;
  }

  /** Counts a wrong code; answers true when that spent the budget and a new code was made. */
  wrongCode(): boolean {
    this.wrong++;
    if (this.wrong < WRONG_CODE_BUDGET) return false;
    this.wrong = 0;
    let code = this.makeCode();
    // The spent code must not come back at once.
    while (code === this.snapshot.code) code = this.makeCode();
    this.set({ code });
    return true;
  }

  /** Wrong codes left before the code is replaced. */
  get guessesLeft(): number {
    return WRONG_CODE_BUDGET - this.wrong;
  }

  setProblem(problem: string | null): void {
    if (problem !== this.snapshot.problem) this.set({ problem });
  }

  private set(patch: Partial<PairingSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of this.listeners) listener();
  }
}
