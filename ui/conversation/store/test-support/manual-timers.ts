import type { Scheduler } from "../conversations-model";

interface Timer {
  run: () => void;
  delayMs: number;
  cancelled: boolean;
}

/** Timers that fire only when the test says so. */
export class ManualTimers {
  private timers: Timer[] = [];

  schedule: Scheduler = (run, delayMs) => {
    const timer = { run, delayMs, cancelled: false };
    this.timers.push(timer);
    return () => {
      timer.cancelled = true;
    };
  };

  /** Delays of the timers still waiting. */
  pending(): number[] {
    return this.timers.filter((t) => !t.cancelled).map((t) => t.delayMs);
  }

  fireAll(): void {
    const due = this.timers.filter((t) => !t.cancelled);
    this.timers = [];
    for (const timer of due) timer.run();
  }
}
