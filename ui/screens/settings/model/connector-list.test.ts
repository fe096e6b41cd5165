import { describe, expect, it } from "vitest";
import type { McpServerEntry } from "../../../bridge";
import {
  commandLine,
  loadedToolsLine,
  maskedEnv,
  testOutcomeText,
  withEnabled,
  withSaved,
  withoutConnector,
} from "./connector-list";
import type { TestOutcome } from "../../../capabilities/tools";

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
    const remote = { ...b, command: "", url: "https://mcp.example.com/mcp", headers: { Authorization: "" } };
    expect(commandLine(remote)).toBe("https://mcp.example.com/mcp");
    expect(maskedEnv(remote)).toBe("Authorization: ••••••");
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
