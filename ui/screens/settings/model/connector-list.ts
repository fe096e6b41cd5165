import type { McpServerEntry, McpToolDescription } from "../../../bridge";
import type { TestOutcome } from "../../../capabilities/tools";

export type { TestOutcome };

/** The command and its arguments, as one line; a remote connector's address. */
export function commandLine(entry: McpServerEntry): string {
  if (entry.url) return entry.url;
  return [entry.command, ...entry.args].join(" ");
}

/** The variable and header names with their values hidden; null when the connector has none. */
export function maskedEnv(entry: McpServerEntry): string | null {
  const env = Object.keys(entry.env).map((name) => `${name}=••••••`);
  const headers = Object.keys(entry.headers ?? {}).map((name) => `${name}: ••••••`);
  const all = [...env, ...headers];
  return all.length === 0 ? null : all.join(" · ");
}

/** "{n} tools loaded: a, b" for an enabled connector with listed tools; null otherwise. */
export function loadedToolsLine(entry: McpServerEntry, tools: readonly McpToolDescription[]): string | null {
  if (!entry.enabled) return null;
  const names = tools.filter((t) => t.server === entry.id && t.name).map((t) => t.name as string);
  return names.length === 0 ? null : `${names.length} tools loaded: ${names.join(", ")}`;
}

export function testOutcomeText(outcome: TestOutcome): string {
  if ("failed" in outcome) return outcome.failed;
  if (!outcome.ok) return outcome.error || "Didn't start.";
  const n = outcome.tools.length;
  return `Works - ${n}${n === 1 ? " tool" : " tools"}${n > 0 ? `: ${outcome.tools.join(", ")}` : ""}`;
}

export function withEnabled(servers: readonly McpServerEntry[], id: string, enabled: boolean): McpServerEntry[] {
  return servers.map((s) => (s.id === id ? { ...s, enabled } : s));
}

export function withoutConnector(servers: readonly McpServerEntry[], id: string): McpServerEntry[] {
  return servers.filter((s) => s.id !== id);
}

/** An edited connector goes to the end, in place of its old entry; a new one is appended. */
export function withSaved(servers: readonly McpServerEntry[], entry: McpServerEntry): McpServerEntry[] {
  return [...withoutConnector(servers, entry.id), entry];
}
