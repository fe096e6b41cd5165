import { useEffect, useLayoutEffect, useReducer, useRef, type RefObject } from "react";

// One function for every render: a new default clock on each would rerun the layout effect below
// on every streamed frame.
const performanceNow = () => performance.now();

/**
 * How long after an interval's end its timer waits for a render to take the newest value. While
 * values stream, the next frame renders within this; a timer's render of its own would come
 * just before that frame's, doubling the work of that interval's end.
 */
export const TIMER_LATE_MS = 20;

type TimerRef = RefObject<{ id: ReturnType<typeof setTimeout>; due: number } | null>;

function clearTimer(timer: TimerRef): void {
  if (timer.current !== null) clearTimeout(timer.current.id);
  timer.current = null;
}

export interface ThrottleOptions {
  now?: () => number;
  /** A new value begins a new interval, without taking the value: see useThrottledValue. */
  restart?: unknown;
}

/**
 * `value`, changing at most once per `intervalMs` while `active`; the newest value is always shown
 * by TIMER_LATE_MS after the end of an interval, and at once when `active` turns off. A change of
 * `restart` begins a new interval, so a value that replaces another, rather than growing it,
 * waits a whole interval.
 *
 * A value is taken in the render that finds its interval over, so a value streamed every frame
 * costs no render of its own; a timer renders again only when no render came by TIMER_LATE_MS
 * after the interval's end.
 */
export function useThrottledValue<T>(
  value: T,
  intervalMs: number,
  active: boolean,
  { now = performanceNow, restart }: ThrottleOptions = {},
): T {
  const shown = useRef(value);
  const lastAt = useRef(Number.NEGATIVE_INFINITY);
  const latest = useRef(value);
  const restartedBy = useRef(restart);
  const [, renderAgain] = useReducer((n: number) => n + 1, 0);
  // At most one timer, armed for the end of the current interval or an earlier one. An end that
  // moves later (a restart, a longer interval) or a value taken by a render leaves it armed: when
  // it wakes it arms itself again for the end then current, if a value is still held back. Clearing
  // and setting it again on each of a stream's short blocks cost more than these wakes.
  const timer: TimerRef = useRef(null);
  // What the timer reads when it wakes, after renders it did not see. It never wakes inactive:
  // a render that turns `active` off clears it.
  const current = useRef({ intervalMs, now });
  latest.current = value;
  // The clock is read once, and only when the answer may depend on it.
  const restarted = !Object.is(restartedBy.current, restart);
  if (restarted || (active && !Object.is(shown.current, value))) {
    const at = now();
    if (restarted) {
      restartedBy.current = restart;
      lastAt.current = at;
    }
    if (active && !Object.is(shown.current, value) && at - lastAt.current >= intervalMs) {
      shown.current = value;
      lastAt.current = at;
    }
  }
  useLayoutEffect(() => {
    current.current.intervalMs = intervalMs;
    current.current.now = now;
    if (!active) {
      clearTimer(timer);
      return;
    }
    if (Object.is(shown.current, value)) return;
    const due = lastAt.current + intervalMs;
    if (timer.current !== null && timer.current.due <= due) return;
    clearTimer(timer);
    const arm = (at: number) => {
      const wake = () => {
        timer.current = null;
        if (Object.is(shown.current, latest.current)) return;
        const end = lastAt.current + current.current.intervalMs;
        // An end moved later since the timer was armed is waited for. Otherwise the render finds
        // the interval over and takes the newest value; one that finds it not over (the timer ran
        // early by the clock's rounding) arms the timer again.
        if (end > at) arm(end);
        else renderAgain();
      };
      timer.current = { id: setTimeout(wake, at + TIMER_LATE_MS - current.current.now()), due: at };
    };
    arm(due);
  }, [value, active, intervalMs, now, restart]);
  useEffect(() => () => clearTimer(timer), []);
  if (!active) shown.current = value;
  return shown.current;
}
