import { useId, useState } from "react";
import type { McpServerEntry } from "../../bridge";
import { checkDraft, CONNECTOR_PRESETS, presetDraft, remoteDraft, type ConnectorDraft } from "./model/connector-form";
import { testOutcomeText, type TestOutcome } from "./model/connector-list";
import { EnvRows } from "./env-rows";
import { useFormFocus } from "./use-form-focus";

export interface ConnectorFormProps {
  initial: ConnectorDraft;
  servers: readonly McpServerEntry[];
  configPath: string;
  busy: boolean;
  onSave(entry: McpServerEntry): void;
  onTest(entry: McpServerEntry): Promise<TestOutcome>;
  onCancel(): void;
}

/** Adding or editing one connector; a new one may start from a preset. */
export function ConnectorForm({ initial, servers, configPath, busy, onSave, onTest, onCancel }: ConnectorFormProps) {
  const [draft, setDraft] = useState(initial);
  const [testing, setTesting] = useState(false);
  const [outcome, setOutcome] = useState<TestOutcome | null>(null);
  const isNew = draft.existingId === null;
  const first = useFormFocus<HTMLElement>();
  const id = useId();
  const check = checkDraft(draft, servers);
  const nameError = check.error && check.field !== "url" ? check.error : null;
  const urlError = check.error && check.field === "url" ? check.error : null;
  const set = (patch: Partial<ConnectorDraft>) => setDraft((d) => ({ ...d, ...patch }));

  return (
    <form
      className="settings-form"
      aria-label={isNew ? "New connector" : `Edit ${draft.existingId}`}
      onSubmit={(e) => {
        e.preventDefault();
        if (check.entry && !busy) onSave(check.entry);
      }}
    >
      {isNew && (
        <div className="preset-line">
          <span className="muted">Start from:</span>
          {CONNECTOR_PRESETS.map((preset) => (
            <button
              key={preset.name}
              type="button"
              title={preset.description}
              onClick={() => setDraft(presetDraft(preset, configPath))}
            >
              {preset.label}
            </button>
          ))}
          <button
            type="button"
            title="A server elsewhere, reached by its address."
            aria-pressed={draft.kind === "remote"}
            onClick={() => setDraft({ ...remoteDraft(), name: draft.name })}
          >
            Remote server
          </button>
        </div>
      )}
      {isNew ? (
        <>
          <label htmlFor={`${id}-name`}>Name</label>
          <input
            id={`${id}-name`}
            ref={first as React.RefObject<HTMLInputElement | null>}
            placeholder="filesystem"
            spellCheck={false}
            value={draft.name}
            aria-invalid={nameError ? true : undefined}
            aria-describedby={nameError ? `${id}-name-error` : undefined}
            onChange={(e) => set({ name: e.target.value })}
          />
          {nameError && (
            <p id={`${id}-name-error`} className="settings-error">
              {nameError}
            </p>
          )}
        </>
      ) : (
        <p className="mono">{draft.existingId}</p>
      )}
      {draft.kind === "remote" ? (
        <>
          <label htmlFor={`${id}-url`}>Address</label>
          <input
            id={`${id}-url`}
            ref={isNew ? undefined : (first as React.RefObject<HTMLInputElement | null>)}
            placeholder="https://mcp.example.com/mcp"
            className="mono"
            spellCheck={false}
            aria-invalid={urlError ? true : undefined}
            aria-describedby={`${id}-url-help`}
            value={draft.url}
            onChange={(e) => set({ url: e.target.value })}
          />
          <p id={`${id}-url-help`} className={urlError ? "settings-error" : "muted small"}>
            {urlError ?? "The server's Streamable HTTP address."}
          </p>
          <EnvRows
            rows={draft.headers}
            onChange={(headers) => set({ headers })}
            legend="Header fields"
            noun="Header"
            placeholder="Authorization"
          />
        </>
      ) : (
        <>
          <label htmlFor={`${id}-command`}>Command</label>
          <input
            id={`${id}-command`}
            ref={isNew ? undefined : (first as React.RefObject<HTMLInputElement | null>)}
            placeholder="npx"
            className="mono"
            spellCheck={false}
            aria-describedby={`${id}-command-help`}
            value={draft.command}
            onChange={(e) => set({ command: e.target.value })}
          />
          <p id={`${id}-command-help`} className="muted small">
            The program Tolva runs. Give a full path if it is not on Tolva’s PATH.
          </p>
          <label htmlFor={`${id}-args`}>Arguments - one per line</label>
          <textarea
            id={`${id}-args`}
            className="mono"
            rows={3}
            spellCheck={false}
            value={draft.argsText}
            onChange={(e) => set({ argsText: e.target.value })}
          />
          <EnvRows rows={draft.env} onChange={(env) => set({ env })} />
        </>
      )}
      <div className="form-buttons">
        <button type="submit" className="primary" disabled={!check.entry || busy}>
          Save
        </button>
        <button
          type="button"
          disabled={!check.entry || testing}
          onClick={async () => {
            if (!check.entry) return;
            setTesting(true);
            setOutcome(null);
            setOutcome(await onTest(check.entry));
            setTesting(false);
          }}
        >
          {testing ? "Testing…" : "Test"}
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
      {outcome && (
        <p className="test-result" role="status">
          {testOutcomeText(outcome)}
        </p>
      )}
    </form>
  );
}
