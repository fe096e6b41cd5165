import type { EngineStatus } from "../../bridge";

/**
 * The header every request to the local engine carries: each engine start gives the server a new
 * key, so that no other process on the port is ever taken for it.
 */
export function engineAuthHeaders(status: Pick<EngineStatus, "apiKey">): Record<string, string> {
  return status.apiKey ? { authorization: `Bearer ${status.apiKey}` } : {};
}
