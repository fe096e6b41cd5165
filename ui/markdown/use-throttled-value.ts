import { useEffect, useLayoutEffect, useRef, useState } from "react";

// One function for every render: a new default clock on each would rerun the layout effect below
// on every streamed frame.
const performanceNow = () => performance.now();

/**
 * `value`, changing at most once per `intervalMs` while `active`; the newest value is always shown
 * at the end of an interval, and at once when `active` turns off.
 */
export function useThrottledValue<T>(
  value: T,
  intervalMs: number,
  active: boolean,
  now: () => number = performanceNow,
): T {
  const [shown, setShown] = useState(value);
  const lastAt = useRef(Number.NEGATIVE_INFINITY);
  const latest = useRef(value);
  // One timer per interval, however many values arrive in it: a value streamed every frame
  // would otherwise clear and set a timer on every frame.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A layout effect runs within the commit; a passive one would cost the page a task of its own
  // after every streamed frame.
  useLayoutEffect(() => {
    latest.current = value;
    if (Object.is(shown, value) || timer.current !== null) return;
    const wait = active ? lastAt.current + intervalMs - now() : 0;
    if (wait <= 0) {
      lastAt.current = now();
      setShown(value);
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      lastAt.current = now();
      setShown(latest.current);
    }, wait);
  }, [value, shown, active, intervalMs, now]);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    },
    [],
  );
  return active ? shown : value;
}
