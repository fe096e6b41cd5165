import type { McpToolDescription } from "../../bridge";
import { builtinToolNames, connectorToolName } from "../tools";

/** The tool names the agent editor offers: the built-ins in order, then the listed connector tools. */
export function agentToolChoices(connectorTools: readonly McpToolDescription[]): string[] {
  return [...builtinToolNames, ...connectorTools.filter((t) => t.name).map(connectorToolName)];
}
