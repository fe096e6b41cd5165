import { describe, expect, it } from "vitest";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { McpServerEntry } from "../../../bridge";
import {
  commandLine,
  loadedToolsLine,
  maskedEnv,
  saveConnectors,
  testConnector,
  testOutcomeText,
  withEnabled,
  withSaved,
  withoutConnector,
  type TestOutcome,
} from "./connector-list";

const a: McpServerEntry = {
  id: "a",
  command: "npx",
  args: ["-y", "pkg"],
  env: { TOKEN: "", OTHER: "" },
  enabled: true,
};
const b: McpServerEntry = { id: "b", command: "/bin/b", args: [], env: {}, enabled: false };
const tool = (server: string, name: string | null) => ({ server, name, description: null, inputSchema: {} });

describe("the connector list", () => {
  it("shows a command line, hidden variable values and the tools of enabled connectors", () => {
    expect(commandLine(a)).toBe("npx -y pkg");
    expect(maskedEnv(a)).toBe("TOKEN=•••••• · OTHER=••••••");
    expect(maskedEnv(b)).toBeNull();
    const tools = [tool("a", "read"), tool("b", "x"), tool("a", null), tool("a", "write")];
    expect(loadedToolsLine(a, tools)).toBe("2 tools loaded: read, write");
    expect(loadedToolsLine({ ...b, enabled: true }, tools)).toBe("1 tools loaded: x");
    expect(loadedToolsLine(b, tools)).toBeNull();
  });

  it.each<[TestOutcome, string]>([
    [{ ok: true, tools: ["read_file", "list"] }, "Works - 2 tools: read_file, list"],
    [{ ok: true, tools: ["one"] }, "Works - 1 tool: one"],
    [{ ok: true, tools: [] }, "Works - 0 tools"],
    [{ ok: false, tools: [], error: "spawn failed: no such file" }, "spawn failed: no such file"],
    [{ ok: false, tools: [] }, "Didn't start."],
    [{ failed: "command mcp_test_server not found" }, "command mcp_test_server not found"],
  ])("says %j as %j", (outcome, text) => {
    expect(testOutcomeText(outcome)).toBe(text);
  });

  it("switches, removes and moves an edited connector to the end", () => {
    expect(withEnabled([a, b], "b", true)).toEqual([a, { ...b, enabled: true }]);
    expect(withoutConnector([a, b], "a")).toEqual([b]);
    expect(withSaved([a, b], { ...a, command: "node" }).map((s) => [s.id, s.command])).toEqual([
      ["b", "/bin/b"],
      ["a", "node"],
    ]);
  });
});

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
