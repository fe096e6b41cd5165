import type { EventListener } from "./transport";
import type { BridgeEventName, BridgeEvents } from "./types";

/** Listeners per event name; a throwing listener does not stop the others. */
export class EventHub {
  private readonly listeners = new Map<BridgeEventName, Set<(payload: unknown) => void>>();

  listen<E extends BridgeEventName>(event: E, listener: EventListener<E>): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    // Wrap so the same function subscribed twice gets two independent subscriptions.
    const entry = (payload: unknown) => listener(payload as BridgeEvents[E]);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  emit<E extends BridgeEventName>(event: E, payload: BridgeEvents[E]): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const listener of [...set]) {
      try {
        listener(payload);
      } catch (error) {
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  }

  count(event: BridgeEventName): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}
