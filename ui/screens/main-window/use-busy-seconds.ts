import { useEffect, useState } from "react";

/** Whole seconds since `busy` last became true, counted once a second while it stays true. */
export function useBusySeconds(busy: boolean): number {
  const [seconds, setSeconds] = useState(0);
  const [wasBusy, setWasBusy] = useState(busy);
  // Reset in the render that sees `busy` turn true, so the old count is never drawn.
  if (busy !== wasBusy) {
    setWasBusy(busy);
    if (busy) setSeconds(0);
  }
  useEffect(() => {
    if (!busy) return;
    const started = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [busy]);
  return seconds;
}
