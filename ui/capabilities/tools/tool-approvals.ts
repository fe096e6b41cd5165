import type { McpToolDescription, ToolImage } from "../../bridge";
import type { ToolStep } from "../../conversation/store";
import type { TurnStepHooks } from "../../conversation/turn";
import { errorText } from "../../bridge";
import { toolResultText, type ToolExecutor } from "../../conversation/clients";
import { approvalNote } from "./approval-note";
import { connectorToolName } from "./connector-tool-specs";
import { stepLabel } from "./step-label";
import { needsApproval } from "./tool-names";

export type ApprovalDecision = "once" | "conversation" | "deny";

/** What the model reads when the user refuses a call. */
export const DENIAL_TEXT =
  "The user denied this tool call. It did not run and nothing was changed. Do not retry it or try a different tool to achieve the same thing. Tell them what you were about to do and ask what they would like instead.";

export interface ToolApprovalsOptions {
  now?: () => number;
  newId?: () => string;
}

/**
 * The main window's approval state, shared by every turn: the calls waiting for the user and
 * the tools allowed for the open conversation.
 */
export class ToolApprovals {
  readonly pendingApprovals = new Map<string, (decision: ApprovalDecision) => void>();
  readonly allowedForConversation = new Set<string>();
  private readonly now: () => number;
  private readonly newId: () => string;

  constructor(options: ToolApprovalsOptions = {}) {
    this.now = options.now ?? Date.now;
    this.newId = options.newId ?? (() => crypto.randomUUID());
  }

  /** Images a call returned, by the arguments object it was made with, until its step shows them. */
  private readonly images = new WeakMap<object, ToolImage[]>();

  /** Notes the images of the call made with `args`; its step shows them once it is done. */
  noteImages = (args: Record<string, unknown>, images: ToolImage[]): void => {
    this.images.set(args, images);
  };

  /** The user's answer to one waiting call; ids with nothing waiting are ignored. */
  decide = (stepId: string, decision: ApprovalDecision): void => {
    const resolve = this.pendingApprovals.get(stepId);
    if (!resolve) return;
    this.pendingApprovals.delete(stepId);
    resolve(decision);
  };

  /** Another conversation, a new chat or another agent asks again. */
  resetConversation = (): void => {
    this.allowedForConversation.clear();
  };

  /** When the window goes away nothing may stay waiting. */
  denyAll = (): void => {
    for (const id of [...this.pendingApprovals.keys()]) this.decide(id, "deny");
  };

  /**
   * The turn's executor with the approval step and the step records in front of it. The listed
   * connector tools give the hints shown on the approval card.
   */
  withApproval = (
    executor: ToolExecutor,
    hooks: TurnStepHooks,
    connectorTools: readonly McpToolDescription[] = [],
  ): ToolExecutor => {
    return async (name, args) => {
      const id = this.newId();
      const started = this.now();
      const elapsed = () => this.now() - started;
      const sideEffect = needsApproval(name);
      const mustWait = sideEffect && !this.allowedForConversation.has(name);
      const step: ToolStep = { id, name, label: stepLabel(name, args), args, sideEffect, status: "running" };
      if (mustWait) {
        step.status = "awaiting";
        const listed = connectorTools.find((tool) => connectorToolName(tool) === name);
        step.note = approvalNote(name, args, listed?.annotations);
      }
      hooks.addStep(step);

      if (mustWait) {
        // Waiting before the activity is shown, so a decision made as soon as it shows is not lost.
        const decided = new Promise<ApprovalDecision>((resolve) => this.pendingApprovals.set(id, resolve));
        hooks.setActivity({ activity: "approval", detail: name });
        const decision = await decided;
        if (decision === "deny") {
          hooks.updateStep(id, { status: "denied", durationMs: elapsed() });
          hooks.setActivity({ activity: "writing" });
          return DENIAL_TEXT;
        }
        if (decision === "conversation") this.allowedForConversation.add(name);
        hooks.updateStep(id, { status: "running" });
      }

      hooks.setActivity({ activity: "tool", detail: name });
      try {
        const result = await executor(name, args);
        const images = this.images.get(args);
        this.images.delete(args);
        hooks.updateStep(id, {
          status: "done",
          result: toolResultText(result),
          durationMs: elapsed(),
          ...(images ? { images } : {}),
        });
        hooks.setActivity({ activity: "writing" });
        return result;
      } catch (error) {
        hooks.updateStep(id, { status: "failed", error: errorText(error), durationMs: elapsed() });
        hooks.setActivity({ activity: "writing" });
        throw error;
      }
    };
  };
}
