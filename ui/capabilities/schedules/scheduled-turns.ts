import type { Bridge } from "../../bridge";

export const SCHEDULED_PREFIX = "⏰ Scheduled: ";

/**
 * Turns each "schedule-due" event into a turn of the main window, using the window's
 * sendPrompt as it is at that moment. Returns the unsubscribe function.
 */
export function subscribeScheduledTurns(
  bridge: Pick<Bridge, "onScheduleDue">,
  currentSendPrompt: () => (text: string) => Promise<void>,
): () => void {
  return bridge.onScheduleDue((schedule) => {
    // A failing turn shows its own error in the chat; nothing else is told.
    void currentSendPrompt()(SCHEDULED_PREFIX + schedule.prompt).catch(() => undefined);
  });
}
