// Scheduled tasks and the turns they start.
export { removeScheduledTask } from "./remove-scheduled-task";
export { editedSchedule, replaceScheduledTask, type ScheduleDraft, scheduleDraft } from "./schedule-edit";
export { formatLocalTime, type FormatLocalTime, scheduleTiming, scheduleWhen } from "./schedule-timing";
export { SCHEDULED_PREFIX, subscribeScheduledTurns } from "./scheduled-turns";
