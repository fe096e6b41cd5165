import { useEffect, useLayoutEffect, useReducer, useRef } from "react";

// One function for every render: a new default clock on each would rerun the layout effect below
// on every streamed frame.
const performanceNow = () => performance.now();

/**
 * How long after an interval's end its timer waits for a render to take the newest value. While
 * values stream, the next frame renders within this; a timer's render of its own would come
 * just before that frame's, doubling the work of that interval's end.
 */
export const TIMER_LATE_MS = 20;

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
  // At most one timer, armed for the end of the current interval. It is moved whenever that end
  // moves and cleared once a render has taken the value, so a value replaced before its interval
  // ends (a short block of a streamed answer) wakes no timer: each wake is a task of its own.
  const timer = useRef<{ id: ReturnType<typeof setTimeout>; due: number } | null>(null);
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
    const due = active && !Object.is(shown.current, value) ? lastAt.current + intervalMs : null;
    if (timer.current?.due === due) return;
    if (timer.current !== null) clearTimeout(timer.current.id);
    timer.current = null;
    if (due === null) return;
    const wake = () => {
      timer.current = null;
      // The render finds the interval over and takes the newest value; a timer that ran early
      // by the clock's rounding is armed again by it.
      if (!Object.is(shown.current, latest.current)) renderAgain();
    };
    timer.current = { id: setTimeout(wake, due + TIMER_LATE_MS - now()), due };
  }, [value, active, intervalMs, now, restart]);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current.id);
      timer.current = null;
    },
    [],
  );
  if (!active) shown.current = value;
  return shown.current;
}
