import type { EngineStatus } from "../../../bridge";

/** The one-line description of the engine's state; null when it is ready. */
export function engineLine(status: EngineStatus): string | null {
  switch (status.state) {
    case "downloading":
      return `Downloading model… ${status.detail ?? ""}`;
    case "starting":
      return "Starting local engine…";
    case "error":
      return `Engine error: ${status.detail || "unknown"}`;
    case "stopped":
      return "Engine stopped.";
    default:
      return null;
  }
}
