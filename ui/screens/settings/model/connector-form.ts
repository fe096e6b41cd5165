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
  /** A program on this machine, or a server reached by its address. */
  kind: "local" | "remote";
  command: string;
  /** One argument per line. */
  argsText: string;
  env: EnvRow[];
  url: string;
  /** A remote server's header fields, edited and masked like the variables. */
  headers: EnvRow[];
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
  return {
    existingId: null,
    name: "",
    kind: "local",
    command: "",
    argsText: "",
    env: [],
    url: "",
    headers: [],
    enabled: true,
  };
}

/** A new connector to a remote server, added by its address. */
export function remoteDraft(): ConnectorDraft {
  return { ...blankDraft(), kind: "remote" };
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
  const storedRows = (values: Record<string, string>): EnvRow[] =>
    Object.keys(values).map((name) => ({ key: nextKey(), name, value: "", storedName: name }));
  return {
    existingId: entry.id,
    name: entry.id,
    kind: entry.url ? "remote" : "local",
    command: entry.command,
    argsText: entry.args.join("\n"),
    env: storedRows(entry.env),
    url: entry.url ?? "",
    headers: storedRows(entry.headers ?? {}),
    enabled: entry.enabled,
  };
}

/** Rows as sent: names trimmed, nameless rows dropped, renamed stored rows left blank noted. */
function rowValues(rows: readonly EnvRow[]): { values: Record<string, string>; from: Record<string, string> } {
  const values: Record<string, string> = {};
  // A stored row renamed with its value left blank: the back end copies the stored value.
  const from: Record<string, string> = {};
  for (const row of rows) {
    const key = row.name.trim();
    if (key === "") continue;
    values[key] = row.value;
    if (row.value === "" && row.storedName !== null && row.storedName !== key) from[key] = row.storedName;
  }
  return { values, from };
}

const isEmpty = (values: Record<string, string>) => Object.keys(values).length === 0;

/** The name a new connector gets from what was typed: lower-case letters, digits, "_" and "-". */
export function connectorName(typed: string): string {
  return typed
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

export type DraftCheck =
  { entry: McpServerEntry; error: null } | { entry: null; error: string | null; field?: "name" | "url" };

/**
 * The entry the form would save or test, or why it cannot: null error for a form that is merely
 * incomplete, a message for a name another connector already has.
 */
export function checkDraft(draft: ConnectorDraft, servers: readonly McpServerEntry[]): DraftCheck {
  const name = draft.existingId ?? connectorName(draft.name);
  if (name === "") return { entry: null, error: null };
  if (draft.existingId === null && servers.some((s) => s.id === name))
    return { entry: null, error: `A connector called ${name} already exists.`, field: "name" };
  if (draft.kind === "remote") {
    const url = draft.url.trim();
    if (url === "") return { entry: null, error: null };
    if (!/^https?:\/\/[^/?#]/i.test(url))
      return { entry: null, error: "The address starts with https:// (or http:// on this Mac).", field: "url" };
    const { values: headers, from } = rowValues(draft.headers);
    const entry: McpServerEntry = { id: name, command: "", args: [], env: {}, enabled: draft.enabled, url, headers };
    if (!isEmpty(from)) entry.headersFrom = from;
    return { entry, error: null };
  }
  const command = draft.command.trim();
  if (command === "") return { entry: null, error: null };
  const { values: env, from: envFrom } = rowValues(draft.env);
  const args = draft.argsText
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const entry: McpServerEntry = { id: name, command, args, env, enabled: draft.enabled };
  if (!isEmpty(envFrom)) entry.envFrom = envFrom;
  return { entry, error: null };
}
