import type { Bridge, Schedule } from "../../bridge";

/** A task's prompt and timing as the edit form holds them, as typed. */
export interface ScheduleDraft {
  prompt: string;
  kind: "every" | "once";
  /** Whole minutes between runs, as typed. */
  minutes: string;
  /** The local date and time of a one-off run, as a datetime-local field holds it ("2027-01-02T09:30"). */
  at: string;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** A time as a datetime-local field shows it, in the local time zone, to the minute. */
export function localDateTimeValue(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The time a datetime-local value names in the local time zone, or null when it names none. */
export function parseLocalDateTime(value: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value);
  if (!m) return null;
  const [year, month, day, hour, minute] = m.slice(1).map(Number) as [number, number, number, number, number];
  const d = new Date(year, month - 1, day, hour, minute);
  // Date rolls 31 February over into March; a day that does not exist is refused instead.
  if (d.getFullYear() !== year || d.getMonth() !== month - 1 || d.getDate() !== day) return null;
  return d.getTime();
}

/** The form for a task: its prompt and timing; a task with no timing starts as a one-off in an hour. */
export function scheduleDraft(schedule: Schedule, now: number): ScheduleDraft {
  const repeating = schedule.everyMinutes !== undefined && schedule.everyMinutes !== null;
  return {
    prompt: schedule.prompt,
    kind: repeating ? "every" : "once",
    minutes: repeating ? String(schedule.everyMinutes) : "60",
    at: localDateTimeValue(schedule.atMs ?? now + 3_600_000),
  };
}

export const MAX_EVERY_MINUTES = 525_600;

/**
 * The edited task, or what is wrong with the form. The task gets a new id: it is stored before the
 * old one is removed, so a failure never loses it. A repeating task keeps when it last ran, or
 * counts from now when it was a one-off.
 */
export function editedSchedule(
  original: Schedule,
  draft: ScheduleDraft,
  { now, newId }: { now: number; newId: string },
): { schedule: Schedule } | { error: string } {
  const prompt = draft.prompt.trim();
  if (prompt === "") return { error: "Say what Tolva should do." };
  if (draft.kind === "every") {
    const minutes = Number(draft.minutes.trim());
    if (!/^\d+$/.test(draft.minutes.trim()) || minutes < 1 || minutes > MAX_EVERY_MINUTES)
      return { error: `Give the minutes between runs as a whole number from 1 to ${MAX_EVERY_MINUTES}.` };
    const repeating = original.everyMinutes !== undefined && original.everyMinutes !== null;
    const lastRunMs = repeating && original.lastRunMs !== undefined ? original.lastRunMs : now;
    return { schedule: { id: newId, prompt, everyMinutes: minutes, lastRunMs } };
  }
  const atMs = parseLocalDateTime(draft.at);
  if (atMs === null) return { error: "Give the date and time of the run." };
  if (atMs <= now) return { error: "Pick a time that is still to come." };
  return { schedule: { id: newId, prompt, atMs } };
}

/**
 * Stores an edited task in place of the original: the new record first, then the old one goes.
 * The shown list takes the edit once it is stored. A failure to store rejects and changes nothing;
 * a failure to remove the original leaves both, shown, and rejects with that error.
 */
export async function replaceScheduledTask(
  bridge: Pick<Bridge, "schedulesAdd" | "schedulesRemove">,
  original: Schedule,
  edited: Schedule,
  setShown: (update: (shown: Schedule[]) => Schedule[]) => void,
): Promise<void> {
  await bridge.schedulesAdd(edited);
  try {
    await bridge.schedulesRemove(original.id);
  } catch (error) {
    setShown((shown) => [...shown, edited]);
    throw error;
  }
  setShown((shown) => {
    const at = shown.findIndex((s) => s.id === original.id);
    return at === -1 ? [...shown, edited] : shown.map((s, i) => (i === at ? edited : s));
  });
}
