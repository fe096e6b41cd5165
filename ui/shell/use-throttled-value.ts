import { useEffect, useRef, useState } from "react";

/**
 * `value`, changing at most once per `intervalMs` while `active`; the newest value is always shown
 * at the end of an interval, and at once when `active` turns off.
 */
export function useThrottledValue<T>(value: T, intervalMs: number, active: boolean, now: () => number = () => performance.now()): T {
  const [shown, setShown] = useState(value);
  const lastAt = useRef(Number.NEGATIVE_INFINITY);
  useEffect(() => {
    if (Object.is(shown, value)) return;
    const wait = active ? lastAt.current + intervalMs - now() : 0;
    if (wait <= 0) {
      lastAt.current = now();
      setShown(value);
      return;
    }
    const timer = setTimeout(() => {
      lastAt.current = now();
      setShown(value);
    }, wait);
    return () => clearTimeout(timer);
  }, [value, shown, active, intervalMs, now]);
  return active ? shown : value;
}
