import { newEnvRow, STORED_VALUE_HINT, type EnvRow } from "./model/connector-form";

/** The connector form's variables: name, hidden value and "Remove" per row, then "Add variable". */
export function EnvRows({
  rows,
  onChange,
  legend = "Environment variables",
  noun = "Variable",
  placeholder = "API_KEY",
}: {
  rows: EnvRow[];
  onChange(rows: EnvRow[]): void;
  legend?: string;
  noun?: string;
  placeholder?: string;
}) {
  const change = (key: string, patch: Partial<EnvRow>) =>
    onChange(rows.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  return (
    <fieldset className="env-rows">
      <legend>{legend}</legend>
      {rows.map((row, i) => (
        <div key={row.key} className="env-row">
          <input
            aria-label={`${noun} ${i + 1} name`}
            placeholder={placeholder}
            className="mono"
            spellCheck={false}
            value={row.name}
            onChange={(e) => change(row.key, { name: e.target.value })}
          />
          <input
            aria-label={`${noun} ${i + 1} value`}
            type="password"
            autoComplete="off"
            placeholder={row.storedName !== null ? STORED_VALUE_HINT : ""}
            value={row.value}
            onChange={(e) => change(row.key, { value: e.target.value })}
          />
          <button
            type="button"
            aria-label={`Remove ${noun.toLowerCase()} ${i + 1}`}
            onClick={() => onChange(rows.filter((r) => r.key !== row.key))}
          >
            Remove
          </button>
        </div>
      ))}
      <button type="button" onClick={() => onChange([...rows, newEnvRow()])}>
        Add {noun.toLowerCase()}
      </button>
    </fieldset>
  );
}
