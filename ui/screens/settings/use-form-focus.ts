import { useLayoutEffect, useRef } from "react";

/**
 * Focus for a form that opens in place: its first field takes focus when it mounts, and when it
 * goes away focus returns to the control that opened it or, when that is gone too, to the heading
 * of the block the form was in.
 */
export function useFormFocus<T extends HTMLElement>() {
  const first = useRef<T | null>(null);
  useLayoutEffect(() => {
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body ? active : null;
    const heading = first.current?.closest("section")?.querySelector<HTMLElement>("h2") ?? null;
    first.current?.focus();
    return () => {
      const back = opener?.isConnected ? opener : heading?.isConnected ? heading : null;
      back?.focus();
    };
  }, []);
  return first;
}
