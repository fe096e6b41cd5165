/** Built-in tools that only read, so they run without asking. */
const READ_ONLY_TOOLS = new Set(["calculate", "get_datetime", "list_scheduled_tasks"]);

/** Whether a call must be approved: everything but the read-only built-ins, unknown names included. */
export function needsApproval(name: string): boolean {
  return !READ_ONLY_TOOLS.has(name);
}

/** A connector tool's name split at its first "__"; null for a built-in or unknown name. */
export function splitToolName(name: string): { connector: string; tool: string } | null {
  const at = name.indexOf("__");
  if (at < 0) return null;
  return { connector: name.slice(0, at), tool: name.slice(at + 2) };
}

/** How a tool is named on screen: "connector · tool" for a connector's tool. */
export function toolDisplayName(name: string): string {
  const parts = splitToolName(name);
  return parts ? `${parts.connector} · ${parts.tool}` : name;
}
