import type { McpServerEntry, McpToolDescription } from "../../bridge";
import { commandLine, loadedToolsLine, maskedEnv, testOutcomeText, type TestOutcome } from "./model/connector-list";
import { Switch } from "./settings-block";

export interface ConnectorRowProps {
  entry: McpServerEntry;
  tools: readonly McpToolDescription[];
  outcome: TestOutcome | undefined;
  testing: boolean;
  busy: boolean;
  onEnabled(on: boolean): void;
  onTest(): void;
  onEdit(): void;
  onRemove(): void;
  /** A remote connector signs in (true) or out (false). */
  onSign(signIn: boolean): void;
}

export function ConnectorRow({
  entry,
  tools,
  outcome,
  testing,
  busy,
  onEnabled,
  onTest,
  onEdit,
  onRemove,
  onSign,
}: ConnectorRowProps) {
  const env = maskedEnv(entry);
  const loaded = loadedToolsLine(entry, tools);
  return (
    <li className="settings-row connector-row" aria-label={entry.id}>
      <div className="row-text">
        <strong className="mono">{entry.id}</strong>
        <span className="mono small muted">{commandLine(entry)}</span>
        {env && <span className="mono small muted">{env}</span>}
        {loaded && <span className="small">{loaded}</span>}
        {outcome && (
          <span className="small test-result" role="status">
            {testOutcomeText(outcome)}
          </span>
        )}
      </div>
      <div className="row-buttons">
        <Switch label="Enabled" checked={entry.enabled} disabled={busy} onChange={onEnabled} />
        {entry.url && (
          <button
            type="button"
            aria-label={`${entry.signedIn ? "Sign out of" : "Sign in to"} ${entry.id}`}
            disabled={busy}
            onClick={() => onSign(!entry.signedIn)}
          >
            {entry.signedIn ? "Sign out" : "Sign in"}
          </button>
        )}
        <button type="button" disabled={testing} onClick={onTest}>
          {testing ? "Testing…" : "Test"}
        </button>
        <button type="button" aria-label={`Edit ${entry.id}`} onClick={onEdit}>
          Edit
        </button>
        <button type="button" aria-label={`Remove ${entry.id}`} disabled={busy} onClick={onRemove}>
          Remove
        </button>
      </div>
    </li>
  );
}
