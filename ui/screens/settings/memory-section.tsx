import { useState } from "react";
import { factText, memoryFacts, memoryShown } from "../../capabilities/memory";
import { type ScheduleDraft, scheduleDraft, scheduleTiming } from "../../capabilities/schedules";
import { ScheduleForm } from "./schedule-form";
import type { SectionProps } from "./section-props";
import { ErrorLine, SettingsBlock } from "./settings-block";
import { useActionRunner } from "./use-action-runner";

export function MemorySection({ store, records }: SectionProps) {
  const hasMemory = records.memory.trim() !== "";
  const clearing = useActionRunner();
  const forgetting = useActionRunner();
  // The task being edited, with the form as it opened.
  const [editing, setEditing] = useState<{ id: string; draft: ScheduleDraft } | null>(null);
  const facts = memoryFacts(records.memory);

  return (
    <>
      <SettingsBlock
        id="memory"
        title="Memory"
        text="Lasting facts Tolva has saved about you. They are stored only on this Mac and shared with the model at the start of each chat. Say “remember that …” in chat to add one."
        action={
          hasMemory && (
            <button
              type="button"
              disabled={clearing.busy}
              onClick={async () => {
                // The button goes with the memory; focus stays in the block.
                if (await clearing.run(store.clearMemory)) document.getElementById("memory-title")?.focus();
              }}
            >
              Clear memory
            </button>
          )
        }
      >
        {hasMemory ? (
          <ul className="memory-box" tabIndex={0} aria-label="Remembered facts">
            {facts.map((line, i) => (
              <li key={`${i}:${line}`} className="memory-fact">
                <span className="memory-fact-text">{line}</span>
                <button
                  type="button"
                  className="memory-forget"
                  aria-label={`Forget ${factText(line)}`}
                  title="Forget this fact"
                  disabled={forgetting.busy}
                  onClick={async () => {
                    if (await forgetting.run(() => store.forgetFact(line)))
                      document.getElementById("memory-title")?.focus();
                  }}
                >
                  Forget
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted">{memoryShown(records.memory)}</p>
        )}
        <ErrorLine text={clearing.error ?? forgetting.error} />
      </SettingsBlock>
      <SettingsBlock
        id="schedules"
        title="Scheduled tasks"
        text="Tasks Tolva will run later or on a repeat. Ask in chat, e.g. “remind me in 20 minutes to stretch”."
      >
        {records.schedules.length === 0 ? (
          <p className="muted">No scheduled tasks.</p>
        ) : (
          <ul className="settings-list">
            {records.schedules.map((schedule) => (
              <li key={schedule.id} className="settings-row" aria-label={schedule.prompt}>
                {editing?.id === schedule.id ? (
                  <ScheduleForm
                    label={`Edit ${schedule.prompt}`}
                    initial={editing.draft}
                    onSave={(draft) => store.editSchedule(schedule, draft)}
                    onClose={() => setEditing(null)}
                  />
                ) : (
                  <>
                    <div className="row-text">
                      <span>{schedule.prompt}</span>
                      <span className="muted small">{scheduleTiming(schedule)}</span>
                    </div>
                    <div className="row-buttons">
                      <button
                        type="button"
                        aria-label={`Edit ${schedule.prompt}`}
                        onClick={() => setEditing({ id: schedule.id, draft: scheduleDraft(schedule, Date.now()) })}
                      >
                        Edit
                      </button>
                      <button
                        type="button"
                        aria-label={`Remove ${schedule.prompt}`}
                        onClick={() => {
                          void store.removeSchedule(schedule.id);
                          document.getElementById("schedules-title")?.focus();
                        }}
                      >
                        Remove
                      </button>
                    </div>
                  </>
                )}
              </li>
            ))}
          </ul>
        )}
      </SettingsBlock>
    </>
  );
}
