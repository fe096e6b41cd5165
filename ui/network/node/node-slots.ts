import { engineAuthHeaders } from "../../conversation/clients";
import type { EngineStatus } from "../../bridge";

/** The engine's properties, where llama-server reports its number of slots as `total_slots`. */
export const PROPS_PATH = "/props";
export const NODE_BUSY = "node busy";
/**
 * The web view opens at most this many connections to one host and queues further requests, so
 * the engine's slots are reached through no more than this many at once.
 */
export const PAGE_CONNECTIONS_PER_HOST = 6;

/**
 * How many jobs run at once: the engine's slots less one, so that the owner's own turn never
 * waits behind strangers' jobs, and never more than the page's connections to the engine less
 * one, for the same reason. The slot count is asked of each started engine once.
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

  /** Takes a place for one job, or null when as many run as may. Release it once. */
  take(slots: number): (() => void) | null {
    if (this.running >= Math.min(slots, PAGE_CONNECTIONS_PER_HOST) - 1) return null;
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
