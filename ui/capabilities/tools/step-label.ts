import { argText } from "./arg-text";
import { splitToolName } from "./tool-names";

const LONG_TEXT = 80;

function genericLabel(name: string, args: Record<string, unknown>): string {
  for (const [key, value] of Object.entries(args)) {
    if (typeof value === "string" && value.trim() !== "") {
      return value.length > LONG_TEXT ? `${key}: ${value.slice(0, LONG_TEXT)}…` : value;
    }
    if (typeof value === "number" || typeof value === "boolean") return `${key}: ${value}`;
  }
  const tool = splitToolName(name)?.tool ?? name;
  return tool.replace(/[_-]+/g, " ");
}

/** A one-line summary of a tool call. */
export function stepLabel(name: string, args: Record<string, unknown>): string {
  switch (name) {
    case "calculate":
      return argText(args.expression);
    case "get_datetime":
      return argText(args.timezone) || "your timezone";
    case "remember":
      return argText(args.fact);
    case "schedule_task":
      return argText(args.prompt);
    case "list_scheduled_tasks":
      return "All scheduled tasks";
    case "cancel_scheduled_task":
      return argText(args.id);
    default:
      return genericLabel(name, args);
  }
}
