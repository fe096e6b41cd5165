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

/**
 * Signs a remote connector in (in the system browser) or out, then reads the list and the tools
 * again, since both change with it; stops at the first failure as a save does.
 */
export async function signConnector(
  bridge: Pick<Bridge, "mcpSignIn" | "mcpSignOut" | "mcpGetServers" | "mcpListTools">,
  id: string,
  signIn: boolean,
): Promise<ConnectorsSaved> {
  const saved: ConnectorsSaved = {};
  try {
    await (signIn ? bridge.mcpSignIn(id) : bridge.mcpSignOut(id));
    saved.servers = await bridge.mcpGetServers();
    saved.tools = await bridge.mcpListTools();
  } catch (error) {
    saved.error = errorText(error);
  }
  return saved;
}
