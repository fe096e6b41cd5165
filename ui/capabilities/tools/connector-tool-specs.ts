import type { McpToolDescription } from "../../bridge";
import type { ToolSpec } from "../../conversation/clients";

/** The name a connector's tool is offered under: connector, "__", tool. */
export function connectorToolName(tool: McpToolDescription): string {
  return `${tool.server}__${tool.name ?? ""}`;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Connector tools as the model is offered them; a tool without a name cannot be called and is left out. */
export function connectorToolSpecs(tools: readonly McpToolDescription[]): ToolSpec[] {
  return tools
    .filter((tool) => tool.name)
    .map((tool) => ({
      type: "function",
      function: {
        name: connectorToolName(tool),
        description: tool.description ? `[${tool.server}] ${tool.description}` : (tool.name ?? ""),
        parameters: isObject(tool.inputSchema) ? tool.inputSchema : { type: "object", properties: {} },
      },
    }));
}
