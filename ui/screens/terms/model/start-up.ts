import type { Bridge, EngineStatus } from "../../../bridge";

/** Background work that begins once the terms are accepted. */
export interface BackgroundStarters {
  startNetworkNode(): void;
  startTelegramLoop(): void;
}

/** Placeholders until the network node and the Telegram loop exist. */
export const NO_BACKGROUND: BackgroundStarters = {
  startNetworkNode: () => {},
  startTelegramLoop: () => {},
};

/** Wraps the starters so each runs at most once in this run of the app, however often it is asked. */
export function oncePerRun(starters: BackgroundStarters): BackgroundStarters {
  let node = false;
  let telegram = false;
  return {
    startNetworkNode: () => {
      if (node) return;
      node = true;
      starters.startNetworkNode();
    },
    startTelegramLoop: () => {
      if (telegram) return;
      telegram = true;
      starters.startTelegramLoop();
    },
  };
}

/**
 * After acceptance: show the engine's status, start the engine only when it is stopped, and begin
 * the background work. A failed status read or start leaves the status as it was.
 */
export async function startAfterTerms(
  bridge: Pick<Bridge, "engineStatus" | "startEngine">,
  background: BackgroundStarters,
  show: (status: EngineStatus) => void,
): Promise<void> {
  background.startNetworkNode();
  background.startTelegramLoop();
  let status: EngineStatus;
  try {
    status = await bridge.engineStatus();
  } catch {
    return;
  }
  show(status);
  if (status.state !== "stopped") return;
  try {
    show(await bridge.startEngine());
  } catch {
    // The engine reports its failure through its status events.
  }
}
