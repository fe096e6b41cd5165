import { memo, Suspense, useState } from "react";
import type { ChatMessage } from "../../conversation/store";
import { routeBadgeText } from "../../conversation/routing";
import { ApprovalCard } from "./approval-card";
import type { ApprovalDecision } from "../../capabilities/tools";
import { LazyMarkdownAnswer } from "./later-parts";
import { ToolStepRow } from "./tool-step-row";
import { reasoningFoldLabel } from "./model/turn-texts";

export const AssistantMessage = memo(function AssistantMessage({
  message,
  decide,
}: {
  message: ChatMessage;
  decide(id: string, decision: ApprovalDecision): void;
}) {
  const [reasoningOpen, setReasoningOpen] = useState(false);
  const steps = message.steps ?? [];
  const awaiting = steps.some((s) => s.status === "awaiting");
  const showAnswer = message.content !== "" || (message.pending === true && !awaiting);
  return (
    <div className="assistant-message">
      {message.reasoning ? (
        <div className="reasoning">
          <button
            type="button"
            className="reasoning-toggle"
            aria-expanded={reasoningOpen}
            onClick={() => setReasoningOpen(!reasoningOpen)}
          >
            {reasoningFoldLabel(message, reasoningOpen)}
          </button>
          {reasoningOpen && <div className="reasoning-text">{message.reasoning}</div>}
        </div>
      ) : null}
      {steps.map((step) =>
        step.status === "awaiting" ? (
          <ApprovalCard key={step.id} step={step} decide={decide} />
        ) : (
          <ToolStepRow key={step.id} step={step} />
        ),
      )}
      {showAnswer && !awaiting && (
        <div className="answer">
          <Suspense fallback={<div className="markdown">{message.content}</div>}>
            <LazyMarkdownAnswer text={message.content} streaming={message.pending === true} />
          </Suspense>
          {message.pending && <span className="cursor" aria-hidden="true" />}
        </div>
      )}
      {!message.pending && message.route && <div className="route-badge">{routeBadgeText(message.route)}</div>}
    </div>
  );
});
