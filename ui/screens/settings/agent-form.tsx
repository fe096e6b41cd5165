import { useId, useState } from "react";
import { type AgentDraft, canSaveAgent, withAllTools, withTool } from "../../capabilities/agents";
import { useFormFocus } from "./use-form-focus";

export interface AgentFormProps {
  initial: AgentDraft;
  tools: readonly string[];
  onSave(draft: AgentDraft): void;
  onCancel(): void;
}

export function AgentForm({ initial, tools, onSave, onCancel }: AgentFormProps) {
  const [draft, setDraft] = useState(initial);
  const first = useFormFocus<HTMLInputElement>();
  const id = useId();
  return (
    <form
      className="settings-form"
      aria-label="Agent"
      onSubmit={(e) => {
        e.preventDefault();
        if (canSaveAgent(draft)) onSave(draft);
      }}
    >
      <label htmlFor={`${id}-name`}>Agent name</label>
      <input
        id={`${id}-name`}
        ref={first}
        value={draft.name}
        onChange={(e) => setDraft({ ...draft, name: e.target.value })}
      />
      <label htmlFor={`${id}-persona`}>Persona - how this agent should behave</label>
      <textarea
        id={`${id}-persona`}
        rows={3}
        value={draft.persona}
        onChange={(e) => setDraft({ ...draft, persona: e.target.value })}
      />
      <label className="check-line">
        <input
          type="checkbox"
          checked={draft.enabledTools === null}
          onChange={(e) => setDraft(withAllTools(draft, e.target.checked))}
        />
        All tools
      </label>
      {draft.enabledTools !== null && (
        <fieldset className="tool-ticks">
          <legend className="muted small">Tools this agent is offered</legend>
          {tools.map((name) => (
            <label key={name} className="check-line mono">
              <input
                type="checkbox"
                checked={draft.enabledTools?.includes(name) ?? false}
                onChange={(e) => setDraft(withTool(draft, name, e.target.checked, tools))}
              />
              {name}
            </label>
          ))}
        </fieldset>
      )}
      <div className="form-buttons">
        <button type="submit" className="primary" disabled={!canSaveAgent(draft)}>
          Save
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}
