import type { Bridge, EngineStatus } from "../../bridge";

/**
 * Follows the engine's status events and answers the latest status on each call. The first read
 * only fills in until an event has been heard, so it never overwrites a newer status.
 */
export function watchEngineStatus(bridge: Pick<Bridge, "engineStatus" | "onEngineStatus">): () => EngineStatus {
  let latest: EngineStatus = { state: "stopped" };
  let heard = false;
  bridge.onEngineStatus((status) => {
    latest = status;
    heard = true;
  });
  bridge.engineStatus().then(
    (status) => {
      if (!heard) latest = status;
    },
    () => undefined,
  );
  return () => latest;
}
