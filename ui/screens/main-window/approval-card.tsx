import type { ToolStep } from "../../conversation/store";
import { type ApprovalDecision, toolDisplayName } from "../../capabilities/tools";

export function ApprovalCard({
  step,
  decide,
}: {
  step: ToolStep;
  decide(id: string, decision: ApprovalDecision): void;
}) {
  return (
    <div className="approval-card" role="group" aria-label="Tool approval">
      <div className="approval-title">
        Tolva wants to run <span className="mono">{toolDisplayName(step.name)}</span>
      </div>
      <p className="approval-note">{step.note ?? step.label}</p>
      <div className="detail-label">Exact arguments</div>
      <pre className="mono">{JSON.stringify(step.args ?? {}, null, 2)}</pre>
      <div className="approval-buttons">
        <button type="button" className="primary" onClick={() => decide(step.id, "once")}>
          Allow
        </button>
        <button type="button" onClick={() => decide(step.id, "conversation")}>
          Allow for this conversation
        </button>
        <button type="button" onClick={() => decide(step.id, "deny")}>
          Deny
        </button>
      </div>
    </div>
  );
}
