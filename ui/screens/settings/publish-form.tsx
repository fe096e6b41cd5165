import { useId, useState } from "react";
import type { Agent } from "../../bridge";
import { useActionRunner } from "./use-action-runner";
import { useFormFocus } from "./use-form-focus";

export interface PublishFormProps {
  agent: Agent;
  /** Publishes the agent; rejects with the message to show. */
  onPublish(options: { description: string; orgOnly: boolean }): Promise<void>;
  /** Whether this Mac belongs to an organisation, which offers the organisation-only box. */
  inOrg: boolean;
  onPublished(): void;
  onCancel(): void;
}

export function PublishForm({ agent, onPublish, inOrg, onPublished, onCancel }: PublishFormProps) {
  const [description, setDescription] = useState("");
  const [orgOnly, setOrgOnly] = useState(false);
  const { busy, error, run } = useActionRunner();
  const first = useFormFocus<HTMLInputElement>();
  const id = useId();
  const publish = async () => {
    if (await run(() => onPublish({ description, orgOnly: inOrg && orgOnly }))) onPublished();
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
