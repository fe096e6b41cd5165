import type { McpServerEntry } from "../../../bridge";

/** Hint in the value field of a variable the back end already stores. */
export const STORED_VALUE_HINT = "•••••• stored - leave blank to keep";

export interface EnvRow {
  /** Identity of the row while it is edited. */
  key: string;
  name: string;
  value: string;
  /**
   * The name under which the back end holds this row's value, or null for a new row. A blank
   * value keeps the stored one, under this name or the one the row is renamed to.
   */
  storedName: string | null;
}

export interface ConnectorDraft {
  /** null for a connector that is not saved yet; its name is then typed. */
  existingId: string | null;
  name: string;
  command: string;
  /** One argument per line. */
  argsText: string;
  env: EnvRow[];
  enabled: boolean;
}

export interface ConnectorPreset {
  label: string;
  description: string;
  name: string;
  command: string;
  args(documents: string | null): string[];
}

export const CONNECTOR_PRESETS: readonly ConnectorPreset[] = [
  {
    label: "Filesystem",
    description: "Read and write files under one folder you choose.",
    name: "filesystem",
    command: "npx",
    args: (documents) => ["-y", "@modelcontextprotocol/server-filesystem", ...(documents ? [documents] : [])],
  },
  {
    label: "Memory",
    description: "A knowledge graph Tolva can add to and search.",
    name: "memory",
    command: "npx",
    args: () => ["-y", "@modelcontextprotocol/server-memory"],
  },
];

const nextKey = (): string => crypto.randomUUID();

export function newEnvRow(): EnvRow {
  return { key: nextKey(), name: "", value: "", storedName: null };
}

/**
 * The user's "Documents" folder, found from the connector file's path on a Mac
 * ("/Users/{name}/…"); null elsewhere, and the preset then goes without it.
 */
export function documentsFolder(configPath: string): string | null {
  const parts = configPath.split("/");
  if (parts.length > 3 && parts[1] === "Users" && parts[2]) return `/Users/${parts[2]}/Documents`;
  return null;
}

export function blankDraft(): ConnectorDraft {
  return { existingId: null, name: "", command: "", argsText: "", env: [], enabled: true };
}

export function presetDraft(preset: ConnectorPreset, configPath: string): ConnectorDraft {
  return {
    ...blankDraft(),
    name: preset.name,
    command: preset.command,
    argsText: preset.args(documentsFolder(configPath)).join("\n"),
  };
}

/** An existing connector as the form edits it: its stored variables appear with blank values. */
export function draftFromEntry(entry: McpServerEntry): ConnectorDraft {
  return {
    existingId: entry.id,
    name: entry.id,
    command: entry.command,
    argsText: entry.args.join("\n"),
    env: Object.keys(entry.env).map((name) => ({ key: nextKey(), name, value: "", storedName: name })),
    enabled: entry.enabled,
  };
}

/** The name a new connector gets from what was typed: lower-case letters, digits, "_" and "-". */
export function connectorName(typed: string): string {
  return typed
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

export type DraftCheck = { entry: McpServerEntry; error: null } | { entry: null; error: string | null };

/**
 * The entry the form would save or test, or why it cannot: null error for a form that is merely
 * incomplete, a message for a name another connector already has.
 */
export function checkDraft(draft: ConnectorDraft, servers: readonly McpServerEntry[]): DraftCheck {
  const name = draft.existingId ?? connectorName(draft.name);
  if (name === "") return { entry: null, error: null };
  if (draft.existingId === null && servers.some((s) => s.id === name))
    return { entry: null, error: `A connector called ${name} already exists.` };
  const command = draft.command.trim();
  if (command === "") return { entry: null, error: null };
  const env: Record<string, string> = {};
  // A stored variable renamed with its value left blank: the back end copies the stored value.
  const envFrom: Record<string, string> = {};
  for (const row of draft.env) {
    const key = row.name.trim();
    if (key === "") continue;
    env[key] = row.value;
    if (row.value === "" && row.storedName !== null && row.storedName !== key) envFrom[key] = row.storedName;
  }
  const args = draft.argsText
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const entry: McpServerEntry = { id: name, command, args, env, enabled: draft.enabled };
  if (Object.keys(envFrom).length > 0) entry.envFrom = envFrom;
  return { entry, error: null };
}
