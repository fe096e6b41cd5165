import { splitToolName } from "./tool-names";

/** Why the user is asked before a call runs. */
export function approvalNote(name: string, args: Record<string, unknown>): string {
  switch (name) {
    case "remember":
      return "Writes a lasting fact to Tolva's memory on this Mac. It will be included in every future conversation.";
    case "schedule_task": {
      const repeating = args.everyMinutes !== undefined && args.everyMinutes !== null;
      return `Creates a scheduled task that will make Tolva act on its own later${repeating ? ", repeatedly" : ""}.`;
    }
    case "cancel_scheduled_task":
      return "Deletes a scheduled task. This cannot be undone.";
  }
  const parts = splitToolName(name);
  if (parts) {
    return `Runs a tool from your "${parts.connector}" connector, which can act outside Tolva - including changing files and data on this Mac. Tolva cannot tell what a connector does, so it asks every time.`;
  }
  return "Tolva doesn't recognise this tool, so it assumes it changes something.";
}
