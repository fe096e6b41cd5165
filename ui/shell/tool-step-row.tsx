import { useState } from "react";
import type { ToolStep } from "../conversation/chat-types";
import { formatDuration } from "../capabilities/format-duration";
import { toolDisplayName } from "../capabilities/tool-names";

function summary(step: ToolStep): string {
  if (step.status === "denied") return "Denied - not run";
  if (step.status === "failed") return step.error?.split("\n")[0] || "Failed";
  return step.label;
}

export function ToolStepRow({ step }: { step: ToolStep }) {
  const [open, setOpen] = useState(false);
  const hasArgs = Object.keys(step.args ?? {}).length > 0;
  const canOpen = hasArgs || step.result !== undefined || step.error !== undefined;
  return (
    <div className={`tool-step status-${step.status}`}>
      <button type="button" className="tool-step-line" disabled={!canOpen} onClick={() => setOpen(!open)}>
        <span className={`step-dot dot-${step.status}`} />
        <span className="mono step-name">{toolDisplayName(step.name)}</span>
        <span className="step-summary">{summary(step)}</span>
        <span className="step-time">{step.status === "running" ? "running…" : step.durationMs !== undefined ? formatDuration(step.durationMs) : ""}</span>
      </button>
      {open && (
        <div className="tool-step-detail">
          {hasArgs && (
            <>
              <div className="detail-label">Arguments</div>
              <pre className="mono">{JSON.stringify(step.args, null, 2)}</pre>
            </>
          )}
          {step.result !== undefined && (
            <>
              <div className="detail-label">Result</div>
              <pre className="mono">{step.result}</pre>
            </>
          )}
          {step.error !== undefined && (
            <>
              <div className="detail-label">Error</div>
              <pre className="mono">{step.error}</pre>
            </>
          )}
        </div>
      )}
    </div>
  );
}
