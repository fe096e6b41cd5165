import { useState } from "react";
import type { ToolStep } from "../../conversation/store";
import { toolDisplayName } from "../../capabilities/tools";
import { stepSummary, stepTime } from "./model/turn-texts";

const SHOWN_IMAGE_TYPES = new Set(["image/png", "image/jpeg", "image/gif", "image/webp"]);

/** The step's images that are safe to show: raster types in base64 only. */
function shownImages(step: ToolStep) {
  return (step.images ?? []).filter(
    (image) => SHOWN_IMAGE_TYPES.has(image.mimeType) && /^[A-Za-z0-9+/]+=*$/.test(image.data),
  );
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
        <span className="step-summary">{stepSummary(step)}</span>
        <span className="step-time">{stepTime(step)}</span>
      </button>
      {shownImages(step).map((image, i) => (
        <img
          key={i}
          className="tool-step-image"
          alt={`Image ${i + 1} from ${toolDisplayName(step.name)}`}
          src={`data:${image.mimeType};base64,${image.data}`}
        />
      ))}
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
