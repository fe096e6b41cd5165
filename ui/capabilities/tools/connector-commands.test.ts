import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { McpServerEntry } from "../../bridge";
import { saveConnectors, signConnector, testConnector } from "./connector-commands";

const a: McpServerEntry = {
  id: "a",
  command: "npx",
  args: ["-y", "pkg"],
  env: { TOKEN: "", OTHER: "" },
  enabled: true,
};
const b: McpServerEntry = { id: "b", command: "/bin/b", args: [], env: {}, enabled: false };
const tool = (server: string, name: string | null) => ({ server, name, description: null, inputSchema: {} });

describe("saving connectors", () => {
  it("saves the whole list, reads it back and lists the tools again", async () => {
    const fake = new FakeBridge();
    fake.handle("mcp_get_servers", () => [b]).handle("mcp_list_tools", () => [tool("b", "x")]);
    expect(await saveConnectors(fake.bridge, [a, b])).toEqual({ servers: [b], tools: [tool("b", "x")] });
    expect(fake.calls.map((c) => c.command)).toEqual(["mcp_set_servers", "mcp_get_servers", "mcp_list_tools"]);
    expect(fake.callsOf("mcp_set_servers")).toEqual([{ servers: [a, b] }]);
  });

  it("stops at the first failure and gives its message", async () => {
    const fake = new FakeBridge().fail("mcp_set_servers", "Permission denied");
    expect(await saveConnectors(fake.bridge, [a])).toEqual({ error: "Permission denied" });
    expect(fake.calls.map((c) => c.command)).toEqual(["mcp_set_servers"]);
    fake
      .handle("mcp_set_servers", () => null)
      .handle("mcp_get_servers", () => [a])
      .fail("mcp_list_tools", "busy");
    expect(await saveConnectors(fake.bridge, [a])).toEqual({ servers: [a], error: "busy" });
  });

  it("turns a failing test command into an outcome", async () => {
    const fake = new FakeBridge().fail("mcp_test_server", "timed out");
    expect(await testConnector(fake.bridge, a)).toEqual({ failed: "timed out" });
  });
});

describe("signing a remote connector in and out", () => {
  const remote: McpServerEntry = { ...b, id: "docs", command: "", url: "https://mcp.example.com/mcp", headers: {} };
  it.each<[string, boolean, "mcp_sign_in" | "mcp_sign_out"]>([
    ["in", true, "mcp_sign_in"],
    ["out", false, "mcp_sign_out"],
  ])("signs %s, then reads the list and the tools again", async (_how, signIn, command) => {
    const fake = new FakeBridge();
    const shown = { ...remote, signedIn: signIn };
    fake
      .handle(command, () => null)
      .handle("mcp_get_servers", () => [shown])
      .handle("mcp_list_tools", () => [tool("docs", "whoami")]);
    expect(await signConnector(fake.bridge, "docs", signIn)).toEqual({
      servers: [shown],
      tools: [tool("docs", "whoami")],
    });
    expect(fake.calls.map((c) => c.command)).toEqual([command, "mcp_get_servers", "mcp_list_tools"]);
    expect(fake.callsOf(command)).toEqual([{ server: "docs" }]);
  });

  it("stops at a failed sign-in with its message", async () => {
    const fake = new FakeBridge().fail("mcp_sign_in", "the sign-in was not finished in the browser in time");
    expect(await signConnector(fake.bridge, "docs", true)).toEqual({
      error: "the sign-in was not finished in the browser in time",
    });
    expect(fake.calls.map((c) => c.command)).toEqual(["mcp_sign_in"]);
  });
});
