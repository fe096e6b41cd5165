import { type Bridge, type McpServerEntry, type McpTestResult, type McpToolDescription, errorText } from "../../bridge";

/** A test's outcome: the result the back end gave, or the message of a command that failed. */
export type TestOutcome = McpTestResult | { failed: string };

export interface ConnectorsSaved {
  servers?: McpServerEntry[];
  tools?: McpToolDescription[];
  /** The first failure's message; what was read before it is still given. */
  error?: string;
}

/** Saves the whole list, reads it back and lists the tools again, stopping at the first failure. */
export async function saveConnectors(
  bridge: Pick<Bridge, "mcpSetServers" | "mcpGetServers" | "mcpListTools">,
  servers: McpServerEntry[],
): Promise<ConnectorsSaved> {
  const saved: ConnectorsSaved = {};
  try {
    await bridge.mcpSetServers(servers);
    saved.servers = await bridge.mcpGetServers();
    saved.tools = await bridge.mcpListTools();
  } catch (error) {
    saved.error = errorText(error);
  }
  return saved;
}

/** Tests one entry; a failing command becomes an outcome too, so the row always says something. */
export async function testConnector(
  bridge: Pick<Bridge, "mcpTestServer">,
  entry: McpServerEntry,
): Promise<TestOutcome> {
  try {
    return await bridge.mcpTestServer(entry);
  } catch (error) {
    return { failed: errorText(error) };
  }
}
