import { useState } from "react";
import type { McpServerEntry } from "../../bridge";
import { builtinToolSpecs } from "../../capabilities/tools";
import { blankDraft, draftFromEntry, type ConnectorDraft } from "./model/connector-form";
import { withEnabled, withoutConnector, withSaved, type TestOutcome } from "./model/connector-list";
import { ConnectorForm } from "./connector-form";
import { ConnectorRow } from "./connector-row";
import type { SectionProps } from "./section-props";
import { ErrorLine, SettingsBlock } from "./settings-block";
import { useActionRunner } from "./use-action-runner";

export function ToolsSection({ store, records }: SectionProps) {
  const [form, setForm] = useState<ConnectorDraft | null>(null);
  const [formKey, setFormKey] = useState(0);
  const { busy, error, run } = useActionRunner();
  const [outcomes, setOutcomes] = useState<Record<string, TestOutcome>>({});
  const [testing, setTesting] = useState<ReadonlySet<string>>(new Set());

  /** Saves the whole list; true when it was stored, so a form may close. */
  const save = async (servers: McpServerEntry[]): Promise<boolean> => {
    let stored = false;
    await run(async () => {
      const saved = await store.saveConnectors(servers);
      stored = saved.servers !== undefined;
      return saved.error;
    });
    return stored;
  };
  const test = async (entry: McpServerEntry) => {
    setTesting((t) => new Set(t).add(entry.id));
    const outcome = await store.testConnector(entry);
    setOutcomes((o) => ({ ...o, [entry.id]: outcome }));
    setTesting((t) => {
      const next = new Set(t);
      next.delete(entry.id);
      return next;
    });
  };
  const open = (draft: ConnectorDraft) => {
    setForm(draft);
    setFormKey((k) => k + 1);
  };
  const servers = records.servers;

  return (
    <>
      <SettingsBlock
        id="builtins"
        title="Built-in tools"
        text="Always available to Tolva. Agents can be narrowed to a subset."
      >
        <ul className="settings-list">
          {builtinToolSpecs.map((spec) => (
            <li key={spec.function.name} className="settings-row">
              <div className="row-text">
                <strong className="mono">{spec.function.name}</strong>
                <span className="muted small">{spec.function.description}</span>
              </div>
            </li>
          ))}
        </ul>
      </SettingsBlock>
      <SettingsBlock
        id="connectors"
        title="Connectors"
        text="Programs on this Mac, or servers reached by their address, that give Tolva extra tools over MCP. Tolva runs each local one itself; a remote one that asks for it signs in through your browser."
        action={
          records.loaded.servers && (
            <button type="button" onClick={() => open(blankDraft())}>
              Add connector
            </button>
          )
        }
      >
        {form && (
          <ConnectorForm
            key={formKey}
            initial={form}
            servers={servers}
            configPath={records.configPath}
            busy={busy}
            onTest={store.testConnector}
            onCancel={() => setForm(null)}
            onSave={async (entry) => {
              if (await save(withSaved(store.getSnapshot().servers, entry))) setForm(null);
            }}
          />
        )}
        {!records.loaded.servers ? null : servers.length === 0 ? (
          <p className="muted">No connectors yet. Add one to give Tolva tools beyond the built-ins.</p>
        ) : (
          <ul className="settings-list">
            {servers.map((entry) => (
              <ConnectorRow
                key={entry.id}
                entry={entry}
                tools={records.connectorTools}
                outcome={outcomes[entry.id]}
                testing={testing.has(entry.id)}
                busy={busy}
                onEnabled={(on) => void save(withEnabled(store.getSnapshot().servers, entry.id, on))}
                onTest={() => void test(entry)}
                onEdit={() => open(draftFromEntry(entry))}
                onSign={(signIn) => void run(async () => (await store.signConnector(entry.id, signIn)).error)}
                onRemove={async () => {
                  if (!(await save(withoutConnector(store.getSnapshot().servers, entry.id)))) return;
                  setOutcomes(({ [entry.id]: _gone, ...rest }) => rest);
                  setForm((open) => (open?.existingId === entry.id ? null : open));
                  // The row and its buttons are gone; focus stays in the block.
                  document.getElementById("connectors-title")?.focus();
                }}
              />
            ))}
          </ul>
        )}
        <ErrorLine text={error} />
        <p className="muted small">
          Saved to <span className="mono">{records.configPath}</span> - you can also edit this file directly.
        </p>
      </SettingsBlock>
    </>
  );
}
