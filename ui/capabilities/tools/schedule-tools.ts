import type { Bridge, Schedule } from "../../bridge";
import { argText } from "./arg-text";
import { formatLocalTime, scheduleWhen, type FormatLocalTime } from "../schedules";

export interface ScheduleToolDeps {
  bridge: Pick<Bridge, "schedulesList" | "schedulesAdd" | "schedulesRemove">;
  now: () => number;
  newId: () => string;
  formatTime?: FormatLocalTime;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function plannedSchedule(args: Record<string, unknown>, deps: ScheduleToolDeps): Schedule {
  const prompt = argText(args.prompt).trim();
  if (prompt === "") throw new Error("prompt is required");
  const id = deps.newId();
  if (present(args.everyMinutes)) {
    const everyMinutes = Number(args.everyMinutes);
    if (!Number.isFinite(everyMinutes) || everyMinutes < 1) throw new Error("everyMinutes must be a positive number");
    return { id, prompt, everyMinutes, lastRunMs: deps.now() };
  }
  let atMs = Number.NaN;
  if (present(args.atIso)) atMs = Date.parse(argText(args.atIso));
  else if (present(args.inMinutes)) atMs = deps.now() + Number(args.inMinutes) * 60000;
  if (!Number.isFinite(atMs)) throw new Error("provide one of inMinutes, atIso, or everyMinutes");
  return { id, prompt, atMs };
}

/** The schedule_task tool; the back end refuses fractional values with its own error text. */
export async function scheduleTaskTool(args: Record<string, unknown>, deps: ScheduleToolDeps): Promise<string> {
  const schedule = plannedSchedule(args, deps);
  await deps.bridge.schedulesAdd(schedule);
  return `Scheduled "${schedule.prompt}" ${scheduleWhen(schedule, deps.formatTime ?? formatLocalTime)} (id ${schedule.id}).`;
}

/** The list_scheduled_tasks tool. */
export async function listScheduledTasksTool(deps: Pick<ScheduleToolDeps, "bridge" | "formatTime">): Promise<string> {
  const schedules = await deps.bridge.schedulesList();
  if (schedules.length === 0) return "No scheduled tasks.";
  const format = deps.formatTime ?? formatLocalTime;
  return schedules.map((s) => `- [${s.id}] "${s.prompt}" - ${scheduleWhen(s, format)}`).join("\n");
}

/** The cancel_scheduled_task tool; an id that names no task is not an error. */
export async function cancelScheduledTaskTool(
  args: Record<string, unknown>,
  deps: Pick<ScheduleToolDeps, "bridge">,
): Promise<string> {
  const id = argText(args.id).trim();
  if (id === "") throw new Error("id is required");
  await deps.bridge.schedulesRemove(id);
  return `Cancelled scheduled task ${id}.`;
}
