import { useEffect, useLayoutEffect, useReducer, useRef } from "react";

// One function for every render: a new default clock on each would rerun the layout effect below
// on every streamed frame.
const performanceNow = () => performance.now();

export interface ThrottleOptions {
  now?: () => number;
  /** A new value begins a new interval, without taking the value: see useThrottledValue. */
  restart?: unknown;
}

/**
 * `value`, changing at most once per `intervalMs` while `active`; the newest value is always shown
 * at the end of an interval, and at once when `active` turns off. A change of `restart` begins a
 * new interval, so a value that replaces another, rather than growing it, waits a whole interval.
 *
 * A value is taken in the render that finds its interval over, so a value streamed every frame
 * costs no render of its own; a timer renders again only when no render came by the interval's end.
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
  // One timer per interval, however many values arrive in it.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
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
    if (!active || Object.is(shown.current, value) || timer.current !== null) return;
    const wake = () => {
      timer.current = null;
      if (Object.is(shown.current, latest.current)) return;
      const wait = lastAt.current + intervalMs - now();
      // A render since the timer was set may have taken a newer value and begun a new interval.
      if (wait > 0) timer.current = setTimeout(wake, wait);
      else renderAgain();
    };
    timer.current = setTimeout(wake, lastAt.current + intervalMs - now());
  }, [value, active, intervalMs, now]);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    },
    [],
  );
  if (!active) shown.current = value;
  return shown.current;
}
