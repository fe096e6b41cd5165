import type { EngineStatus } from "../../bridge";

export const ENGINE_GONE = "the local engine stopped before the answer was complete";

/**
 * The header every request to the local engine carries: each engine start gives the server a new
 * key, so that no other process on the port is ever taken for it.
 */
export function engineAuthHeaders(status: Pick<EngineStatus, "apiKey">): Record<string, string> {
  return status.apiKey ? { authorization: `Bearer ${status.apiKey}` } : {};
}

/**
 * A check for streamChat's `beforeRequest`: fails with ENGINE_GONE unless `read` (the back end's
 * status, or the last one its events gave) still shows the engine of `status` ready, at the same
 * address and with the same key.
 */
export function confirmEngine(
  read: () => EngineStatus | Promise<EngineStatus>,
  status: Pick<EngineStatus, "baseUrl" | "apiKey">,
): () => Promise<void> {
  return async () => {
    const now = await read();
    if (now.state !== "ready" || now.baseUrl !== status.baseUrl || now.apiKey !== status.apiKey) {
      throw new Error(ENGINE_GONE);
    }
  };
}
