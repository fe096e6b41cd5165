import { useId, useState } from "react";
import { type Agent, errorText } from "../../bridge";
import { publishAgent } from "../../capabilities/agents";
import type { ControlPlaneDeps } from "../../network/control-plane";
import { useFormFocus } from "./use-form-focus";

export interface PublishFormProps {
  agent: Agent;
  deps: ControlPlaneDeps;
  /** Whether this Mac belongs to an organisation, which offers the organisation-only box. */
  inOrg: boolean;
  onPublished(): void;
  onCancel(): void;
}

export function PublishForm({ agent, deps, inOrg, onPublished, onCancel }: PublishFormProps) {
  const [description, setDescription] = useState("");
  const [orgOnly, setOrgOnly] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const first = useFormFocus<HTMLInputElement>();
  const id = useId();
  const publish = async () => {
    setBusy(true);
    setError(null);
    try {
      await publishAgent(deps, agent, { description, orgOnly: inOrg && orgOnly });
      onPublished();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  return (
    <form
      className="settings-form"
      aria-label={`Publish ${agent.name}`}
      onSubmit={(e) => {
        e.preventDefault();
        if (!busy) void publish();
      }}
    >
      <label htmlFor={`${id}-description`}>One-line description for the library</label>
      <input
        id={`${id}-description`}
        ref={first}
        value={description}
        onChange={(e) => setDescription(e.target.value)}
      />
      {inOrg && (
        <label className="check-line">
          <input type="checkbox" checked={orgOnly} onChange={(e) => setOrgOnly(e.target.checked)} />
          Share with my organisation only
        </label>
      )}
      <div className="form-buttons">
        <button type="submit" className="primary" disabled={busy}>
          {busy ? "Publishing…" : "Publish"}
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        {error && (
          <span className="settings-error" role="alert">
            {error}
          </span>
        )}
      </div>
    </form>
  );
}
