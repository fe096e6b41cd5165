import type { ToolStep } from "../store";

/** At the end of a turn no step is left waiting: awaiting becomes denied, running becomes failed. */
export function closeOpenSteps(steps: readonly ToolStep[]): ToolStep[] {
  return steps.map((step) => {
    if (step.status === "awaiting") return { ...step, status: "denied" };
    if (step.status === "running") return { ...step, status: "failed", error: step.error || "Interrupted." };
    return step;
  });
}
