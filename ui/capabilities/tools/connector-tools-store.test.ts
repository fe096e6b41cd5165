import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { McpToolDescription } from "../../bridge";
import { ConnectorToolsStore } from "./connector-tools-store";

const tool = (name: string): McpToolDescription => ({ server: "files", name, description: null, inputSchema: {} });

describe("ConnectorToolsStore", () => {
  it("reads at start and on every change, keeping the last good list", async () => {
    const fake = new FakeBridge();
    fake.handle("mcp_list_tools", () => [tool("a")]);
    const store = new ConnectorToolsStore(fake.bridge);
    let changes = 0;
    store.subscribe(() => changes++);
    const stop = store.start();
    await store.refresh();
    expect(store.getSnapshot()).toEqual([tool("a")]);

    fake.fail("mcp_list_tools", "connector crashed");
    fake.emit("mcp-changed", null);
    await store.refresh();
    expect(store.getSnapshot()).toEqual([tool("a")]);

    fake.handle("mcp_list_tools", () => [tool("b")]);
    fake.emit("mcp-changed", null);
    await store.refresh();
    expect(store.getSnapshot()).toEqual([tool("b")]);
    expect(changes).toBeGreaterThanOrEqual(2);

    stop();
    expect(fake.listenerCount("mcp-changed")).toBe(0);
  });

  it("never lets an older read replace a newer one", async () => {
    const fake = new FakeBridge();
    const slow = fake.hold("mcp_list_tools");
    const store = new ConnectorToolsStore(fake.bridge);
    const older = store.refresh();
    fake.handle("mcp_list_tools", () => [tool("new")]);
    await store.refresh();
    slow.resolve([tool("old")]);
    await older;
    expect(store.getSnapshot()).toEqual([tool("new")]);
  });
});
