import { describe, expect, it } from "vitest";
import type { McpServerEntry } from "../../../bridge";
import {
  blankDraft,
  checkDraft,
  CONNECTOR_PRESETS,
  connectorName,
  documentsFolder,
  draftFromEntry,
  presetDraft,
  remoteDraft,
  type ConnectorDraft,
} from "./connector-form";

const stored: McpServerEntry = {
  id: "search",
  command: "/usr/bin/search",
  args: ["--fast"],
  env: { API_KEY: "" },
  enabled: false,
};
const draft = (change: Partial<ConnectorDraft>): ConnectorDraft => ({ ...blankDraft(), ...change });

describe("the connector form", () => {
  it.each([
    ["  My Files! ", "my-files"],
    ["--Git__Hub--", "git__hub"],
    ["Ünïcode  tools", "n-code-tools"],
    ["!!!", ""],
  ])("names a new connector typed %j as %j", (typed, name) => {
    expect(connectorName(typed)).toBe(name);
  });

  it("builds the entry with trimmed command, one argument per non-empty line and named variables", () => {
    const check = checkDraft(
      draft({
        name: "Files",
        command: "  npx ",
        argsText: " -y \n\n@scope/server  \n /tmp/a b \n",
        env: [
          { key: "1", name: " API_KEY ", value: " secret ", storedName: null },
          { key: "2", name: "   ", value: "dropped", storedName: null },
        ],
      }),
      [stored],
    );
    expect(check).toEqual({
      entry: {
        id: "files",
        command: "npx",
        args: ["-y", "@scope/server", "/tmp/a b"],
        env: { API_KEY: " secret " },
        enabled: true,
      },
      error: null,
    });
  });

  it.each<[string, Partial<ConnectorDraft>, string | null]>([
    ["no name", { command: "npx" }, null],
    ["a name of symbols only", { name: "***", command: "npx" }, null],
    ["no command", { name: "x", command: "   " }, null],
    ["a taken name", { name: " Search ", command: "npx" }, "A connector called search already exists."],
  ])("refuses %s", (_name, change, error) => {
    expect(checkDraft(draft(change), [stored])).toMatchObject({ entry: null, error });
  });

  it("edits a stored connector under its own name, keeping its state and blank stored values", () => {
    const edit = draftFromEntry(stored);
    expect(edit.env.map((r) => [r.name, r.value, r.storedName])).toEqual([["API_KEY", "", "API_KEY"]]);
    expect(checkDraft(edit, [stored])).toEqual({ entry: stored, error: null });
    // The stored variable's row removed: the name leaves the entry, so the back end drops it.
    expect(checkDraft({ ...edit, env: [] }, [stored]).entry?.env).toEqual({});
  });

  it.each<[string, { name: string; value: string }, Partial<McpServerEntry>]>([
    [
      "renamed, value left blank",
      { name: " TOKEN ", value: "" },
      { env: { TOKEN: "" }, envFrom: { TOKEN: "API_KEY" } },
    ],
    ["renamed with a new value", { name: "TOKEN", value: "typed" }, { env: { TOKEN: "typed" } }],
    ["kept under its name", { name: "API_KEY", value: "" }, { env: { API_KEY: "" } }],
    ["name cleared", { name: "  ", value: "" }, { env: {} }],
  ])("sends a stored variable %s so that the back end keeps what the row shows", (_what, row, sent) => {
    const edit = draftFromEntry(stored);
    const renamed = { ...edit, env: [{ ...edit.env[0]!, ...row }] };
    const entry = checkDraft(renamed, [stored]).entry;
    expect(entry?.env).toEqual(sent.env);
    expect(entry?.envFrom).toEqual(sent.envFrom);
  });

  it.each<[string, Partial<ConnectorDraft>, McpServerEntry | null, string | null]>([
    [
      "an address and header fields",
      {
        name: "Docs",
        url: " https://mcp.example.com/mcp ",
        headers: [{ key: "1", name: " X-Key ", value: "k", storedName: null }],
      },
      {
        id: "docs",
        command: "",
        args: [],
        env: {},
        enabled: true,
        url: "https://mcp.example.com/mcp",
        headers: { "X-Key": "k" },
      },
      null,
    ],
    ["no address yet", { name: "docs", url: "  " }, null, null],
    [
      "an address that is no web address",
      { name: "docs", url: "mcp.example.com" },
      null,
      "The address starts with https:// (or http:// on this Mac).",
    ],
  ])("builds a remote connector from %s", (_what, change, entry, error) => {
    const check = checkDraft({ ...remoteDraft(), ...change }, [stored]);
    expect(check.entry).toEqual(entry);
    expect(check.error).toBe(error);
  });

  it("edits a stored remote connector with its header values masked, a renamed one kept", () => {
    const remote: McpServerEntry = {
      id: "docs",
      command: "",
      args: [],
      env: {},
      enabled: true,
      url: "https://mcp.example.com/mcp",
      headers: { Authorization: "" },
    };
    const edit = draftFromEntry(remote);
    expect([edit.kind, edit.url, edit.headers.map((h) => [h.name, h.storedName])]).toEqual([
      "remote",
      "https://mcp.example.com/mcp",
      [["Authorization", "Authorization"]],
    ]);
    expect(checkDraft(edit, [remote]).entry).toEqual(remote);
    const renamed = { ...edit, headers: [{ ...edit.headers[0]!, name: "X-Api-Key" }] };
    expect(checkDraft(renamed, [remote]).entry).toMatchObject({
      headers: { "X-Api-Key": "" },
      headersFrom: { "X-Api-Key": "Authorization" },
    });
  });

  it("takes the Documents folder from a Mac home only", () => {
    expect(documentsFolder("/Users/ana/Library/Application Support/dev.tolva/mcp.json")).toBe("/Users/ana/Documents");
    expect(documentsFolder("/home/ana/.local/share/dev.tolva/mcp.json")).toBeNull();
    expect(documentsFolder("/Users/mcp.json")).toBeNull();
    const [filesystem, memory] = CONNECTOR_PRESETS;
    expect(presetDraft(filesystem!, "/Users/ana/x/mcp.json").argsText).toBe(
      "-y\n@modelcontextprotocol/server-filesystem\n/Users/ana/Documents",
    );
    expect(presetDraft(filesystem!, "/home/ana/x/mcp.json").argsText).toBe(
      "-y\n@modelcontextprotocol/server-filesystem",
    );
    expect(checkDraft(presetDraft(memory!, ""), []).entry).toEqual({
      id: "memory",
      command: "npx",
      args: ["-y", "@modelcontextprotocol/server-memory"],
      env: {},
      enabled: true,
    });
  });
});
