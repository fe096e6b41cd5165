import type { Schedule } from "../../bridge";

/** A time as the user reads it: the local date and time in their locale. */
export type FormatLocalTime = (ms: number) => string;

export const formatLocalTime: FormatLocalTime = (ms) => new Date(ms).toLocaleString();

/** How a tool result says when a task runs: "every {n} min" or "at {local time}". */
export function scheduleWhen(schedule: Schedule, format: FormatLocalTime = formatLocalTime): string {
  if (schedule.everyMinutes !== undefined && schedule.everyMinutes !== null)
    return `every ${schedule.everyMinutes} min`;
  return `at ${format(schedule.atMs ?? 0)}`;
}

/** How the settings list says when a task runs. */
export function scheduleTiming(schedule: Schedule, format: FormatLocalTime = formatLocalTime): string {
  if (schedule.everyMinutes !== undefined && schedule.everyMinutes !== null)
    return `Every ${schedule.everyMinutes} min`;
  if (schedule.atMs !== undefined && schedule.atMs !== null) return `Once at ${format(schedule.atMs)}`;
  return "-";
}
