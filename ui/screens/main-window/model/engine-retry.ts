import type { Bridge } from "../../../bridge";

/**
 * Starts the engine again after an error, without a restart of the app. Its progress and its
 * outcome arrive as engine status events, so a failed start needs nothing more here.
 */
export async function retryEngine(bridge: Pick<Bridge, "startEngine">): Promise<void> {
  try {
    await bridge.startEngine();
  } catch {
    // Shown through the "error" status the back end publishes with it.
  }
}
