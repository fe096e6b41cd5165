import { useId, useState } from "react";
import type { ScheduleDraft } from "../../capabilities/schedules";
import { ErrorLine } from "./settings-block";
import { useActionRunner } from "./use-action-runner";
import { useFormFocus } from "./use-form-focus";

export interface ScheduleFormProps {
  /** Names the form: "Edit {prompt}". */
  label: string;
  initial: ScheduleDraft;
  /** Stores the edit; resolves null once stored, or what is wrong with the form. */
  onSave(draft: ScheduleDraft): Promise<string | null>;
  /** The edit is stored, or given up. */
  onClose(): void;
}

/** A scheduled task's prompt and timing, edited in place of its row. */
export function ScheduleForm({ label, initial, onSave, onClose }: ScheduleFormProps) {
  const [draft, setDraft] = useState(initial);
  const { busy, error, run } = useActionRunner();
  const first = useFormFocus<HTMLTextAreaElement>();
  const id = useId();
  const errorId = `${id}-error`;
  return (
    <form
      className="settings-form"
      aria-label={label}
      onSubmit={async (e) => {
        e.preventDefault();
        if (await run(() => onSave(draft))) onClose();
      }}
    >
      <label htmlFor={`${id}-prompt`}>What Tolva should do</label>
      <textarea
        id={`${id}-prompt`}
        ref={first}
        rows={2}
        value={draft.prompt}
        onChange={(e) => setDraft({ ...draft, prompt: e.target.value })}
      />
      <fieldset className="schedule-timing">
        <legend className="muted small">When</legend>
        <label className="check-line">
          <input
            type="radio"
            name={`${id}-kind`}
            checked={draft.kind === "every"}
            onChange={() => setDraft({ ...draft, kind: "every" })}
          />
          Every
        </label>
        {draft.kind === "every" && (
          <label className="inline-field">
            <input
              type="number"
              min={1}
              step={1}
              inputMode="numeric"
              aria-label="Minutes between runs"
              aria-describedby={error ? errorId : undefined}
              value={draft.minutes}
              onChange={(e) => setDraft({ ...draft, minutes: e.target.value })}
            />
            min
          </label>
        )}
        <label className="check-line">
          <input
            type="radio"
            name={`${id}-kind`}
            checked={draft.kind === "once"}
            onChange={() => setDraft({ ...draft, kind: "once" })}
          />
          Once at
        </label>
        {draft.kind === "once" && (
          <input
            type="datetime-local"
            aria-label="Date and time of the run"
            aria-describedby={error ? errorId : undefined}
            value={draft.at}
            onChange={(e) => setDraft({ ...draft, at: e.target.value })}
          />
        )}
      </fieldset>
      <div className="form-buttons">
        <button type="submit" className="primary" disabled={busy}>
          Save
        </button>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      </div>
      <ErrorLine text={error} id={errorId} />
    </form>
  );
}
