/** A step's duration: "{n}ms" below a second, then seconds with one decimal below ten. */
export function formatDuration(ms: number): string {
  const whole = Math.round(ms);
  if (whole < 1000) return `${Math.max(1, whole)}ms`;
  const tenths = Math.round(ms / 100) / 10;
  if (tenths < 10) return `${tenths.toFixed(1)}s`;
  return `${Math.round(ms / 1000)}s`;
}
