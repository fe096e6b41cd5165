import type { Bridge, Schedule } from "../../bridge";

/**
 * The settings screen's "Remove": the task leaves the shown list at once; a failure of the back
 * end is not shown, and the list read again later shows the task again.
 */
export async function removeScheduledTask(
  bridge: Pick<Bridge, "schedulesRemove">,
  id: string,
  setShown: (update: (shown: Schedule[]) => Schedule[]) => void,
): Promise<void> {
  setShown((shown) => shown.filter((schedule) => schedule.id !== id));
  try {
    await bridge.schedulesRemove(id);
  } catch {
    // Not shown; the next read of the list tells the truth.
  }
}
