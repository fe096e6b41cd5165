import { memoryShown } from "../../capabilities/memory";
import { scheduleTiming } from "../../capabilities/schedules";
import type { SectionProps } from "./section-props";
import { ErrorLine, SettingsBlock } from "./settings-block";
import { useActionRunner } from "./use-action-runner";

export function MemorySection({ store, records }: SectionProps) {
  const hasMemory = records.memory.trim() !== "";
  const clearing = useActionRunner();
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
          <pre className="memory-box" tabIndex={0} aria-label="Remembered facts">
            {records.memory}
          </pre>
        ) : (
          <p className="muted">{memoryShown(records.memory)}</p>
        )}
        <ErrorLine text={clearing.error} />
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
                <div className="row-text">
                  <span>{schedule.prompt}</span>
                  <span className="muted small">{scheduleTiming(schedule)}</span>
                </div>
                <div className="row-buttons">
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
              </li>
            ))}
          </ul>
        )}
      </SettingsBlock>
    </>
  );
}
