import type { McpToolAnnotations } from "../../bridge";
import { splitToolName } from "./tool-names";

/**
 * What the connector says of its tool, in words; empty when it says nothing. These are the
 * connector's own claims: shown beside the request, never a reason to skip it.
 */
export function hintsText(hints: McpToolAnnotations | undefined): string {
  if (!hints) return "";
  const said: string[] = [];
  if (hints.readOnlyHint === true) said.push("only reads");
  if (hints.readOnlyHint !== true && hints.destructiveHint === true) said.push("may delete or overwrite data");
  if (hints.readOnlyHint !== true && hints.destructiveHint === false) said.push("only adds, never deletes");
  if (hints.idempotentHint === true) said.push("does the same when run twice");
  if (hints.openWorldHint === true) said.push("reaches outside services");
  if (hints.openWorldHint === false) said.push("stays within its own data");
  if (said.length === 0) return "";
  const list = said.length === 1 ? said[0] : `${said.slice(0, -1).join(", ")} and ${said[said.length - 1]}`;
  return `The connector says this tool ${list}; Tolva cannot check that, so it still asks.`;
}

/** Why the user is asked before a call runs. */
export function approvalNote(name: string, args: Record<string, unknown>, hints?: McpToolAnnotations): string {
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
    const note = `Runs a tool from your "${parts.connector}" connector, which can act outside Tolva - including changing files and data on this Mac. Tolva cannot tell what a connector does, so it asks every time.`;
    const said = hintsText(hints);
    return said ? `${note} ${said}` : note;
  }
  return "Tolva doesn't recognise this tool, so it assumes it changes something.";
}
