import type { Bridge, McpToolDescription } from "../../bridge";

/**
 * The connector tools the main window knows: read at start and on every "mcp-changed".
 * A failed read keeps the previous list; an older read that ends late never replaces a newer one.
 */
export class ConnectorToolsStore {
  private tools: readonly McpToolDescription[] = [];
  private readonly listeners = new Set<() => void>();
  private started = 0;
  private applied = 0;

  constructor(private readonly bridge: Pick<Bridge, "mcpListTools" | "onMcpChanged">) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): readonly McpToolDescription[] => this.tools;

  /** Reads the list now and again on each change; returns the function that stops listening. */
  start(): () => void {
    const stop = this.bridge.onMcpChanged(() => void this.refresh());
    void this.refresh();
    return stop;
  }

  async refresh(): Promise<void> {
    const ticket = ++this.started;
    let tools: McpToolDescription[];
    try {
      tools = await this.bridge.mcpListTools();
    } catch {
      return;
    }
    if (ticket < this.applied) return;
    this.applied = ticket;
    this.tools = tools;
    for (const listener of this.listeners) listener();
  }
}
