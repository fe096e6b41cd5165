import { engineAuthHeaders } from "../../conversation/clients";
import type { EngineStatus } from "../../bridge";

/** The engine's properties, where llama-server reports its number of slots as `total_slots`. */
export const PROPS_PATH = "/props";
export const NODE_BUSY = "node busy";

/**
 * How many jobs run at once: the engine's slots less one, so that the owner's own turn never
 * waits behind strangers' jobs. The slot count is asked of each started engine once.
 */
export class JobSlots {
  private running = 0;
  private known: { engine: string; slots: Promise<number> } | null = null;

  constructor(private readonly fetch: typeof globalThis.fetch) {}

  /** The engine's slot count; a failure is not kept, so the next job asks again. */
  slotCount(status: EngineStatus, signal?: AbortSignal): Promise<number> {
    // A new start of the engine has a new key, and may have another number of slots.
    const engine = `${status.baseUrl ?? ""} ${status.apiKey ?? ""}`;
    if (this.known?.engine === engine) return this.known.slots;
    const known = { engine, slots: this.askSlots(status, signal) };
    this.known = known;
    known.slots.catch(() => {
      if (this.known === known) this.known = null;
    });
    return known.slots;
  }

  /** Takes a place for one job, or null when `slots - 1` jobs already run. Release it once. */
  take(slots: number): (() => void) | null {
    if (this.running >= slots - 1) return null;
    this.running += 1;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.running -= 1;
    };
  }

  private async askSlots(status: EngineStatus, signal?: AbortSignal): Promise<number> {
    const response = await this.fetch(`${status.baseUrl}${PROPS_PATH}`, {
      headers: engineAuthHeaders(status),
      signal,
    });
    if (!response.ok) {
      await response.body?.cancel().catch(() => undefined);
      throw new Error(`engine ${response.status}`);
    }
    const props: unknown = await response.json().catch(() => null);
    const slots = typeof props === "object" && props !== null ? (props as { total_slots?: unknown }).total_slots : null;
    if (!Number.isSafeInteger(slots) || (slots as number) < 1) throw new Error("engine slots unknown");
    return slots as number;
  }
}
