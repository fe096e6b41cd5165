import type { ToolSpec } from "../../conversation/clients";

function tool(
  name: string,
  description: string,
  properties: Record<string, { type: string; description: string }>,
  required: string[] = [],
): ToolSpec {
  const parameters: Record<string, unknown> = { type: "object", properties };
  if (required.length > 0) parameters.required = required;
  return { type: "function", function: { name, description, parameters } };
}

/** The tools every turn offers, in the order the model sees them. */
export const builtinToolSpecs: readonly ToolSpec[] = [
  tool(
    "calculate",
    "Evaluate an arithmetic expression exactly. Supports + - * / % ^ ( ) and functions: sqrt, abs, round, floor, ceil, log, ln, sin, cos, tan, pi, e.",
    { expression: { type: "string", description: "The expression, e.g. (87*93)/4 + sqrt(2)" } },
    ["expression"],
  ),
  tool("get_datetime", "Get the current date and time, optionally in a specific IANA timezone (e.g. Asia/Tokyo).", {
    timezone: { type: "string", description: "IANA timezone name. Defaults to the user's timezone." },
  }),
  tool(
    "remember",
    "Store a lasting fact about the user in persistent memory. Use when the user shares a lasting preference or fact about themselves worth remembering across conversations.",
    { fact: { type: "string", description: "The fact to remember, e.g. 'Prefers metric units'." } },
    ["fact"],
  ),
  tool(
    "schedule_task",
    'Schedule Tolva to do something later or repeatedly, e.g. "remind me in 20 minutes to stretch". Provide exactly one of inMinutes, atIso, or everyMinutes.',
    {
      prompt: { type: "string", description: "What Tolva should do when the schedule fires." },
      inMinutes: { type: "number", description: "Run once, this many minutes from now." },
      atIso: { type: "string", description: "Run once at this ISO 8601 date-time." },
      everyMinutes: { type: "number", description: "Run repeatedly, every this many minutes." },
    },
    ["prompt"],
  ),
  tool("list_scheduled_tasks", "List all scheduled tasks with their ids, prompts, and when they run.", {}),
  tool(
    "cancel_scheduled_task",
    "Cancel a scheduled task by id (get ids from list_scheduled_tasks).",
    { id: { type: "string", description: "The schedule id to cancel." } },
    ["id"],
  ),
];

export const builtinToolNames: readonly string[] = builtinToolSpecs.map((spec) => spec.function.name);
