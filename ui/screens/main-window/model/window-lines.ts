import type { Agent } from "../../../bridge";
import { contributionStatus } from "../../../network/control-plane";
import { engineLine } from "./engine-line";
import type { Records } from "../../common";

export interface WindowLines {
  engineReady: boolean;
  /** The engine's state for the status line; null when it is ready. */
  engineText: string | null;
  /** The keyring's trouble with the device key, for the status line; null when there is none. */
  keyringText: string | null;
  contextLine: string;
  footerText: string;
  footerTooltip: string;
}

/** The short texts the sidebar and the status line show about the engine, the agent and sharing. */
export function windowLines(
  data: Pick<Records, "engine" | "settings" | "eligibility"> & Partial<Pick<Records, "device">>,
  agent: Agent | null,
): WindowLines {
  const engineReady = data.engine.state === "ready";
  const engineText = engineLine(data.engine);
  const contribution = contributionStatus(data.settings, data.eligibility);
  const footerText = !engineReady
    ? (engineText ?? "Local engine")
    : contribution.contributing
      ? "Local engine ready"
      : `Local engine ready · ${contribution.short}`;
  return {
    engineReady,
    engineText,
    keyringText: data.device?.keyringProblem?.trim() || null,
    contextLine: !engineReady ? "Starting up" : agent ? `${agent.name} · on your Mac` : "Running on your Mac",
    footerText,
    footerTooltip: `${footerText} - ${contribution.sentence}`,
  };
}
