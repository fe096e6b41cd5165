import type { Bridge, EngineStatus } from "../../../bridge";
import { startAfterTerms, type BackgroundStarters } from "./start-up";

export type Terms = "unknown" | "not-accepted" | "accepted";

export interface TermsGateDeps {
  bridge: Pick<Bridge, "termsAccepted" | "acceptTerms" | "engineStatus" | "startEngine">;
  background: BackgroundStarters;
  showEngine(status: EngineStatus): void;
}

/**
 * Whether the terms are accepted, asked once at start. The first time they are known to be
 * accepted, the engine and the background work are started.
 */
export class TermsGate {
  private terms: Terms = "unknown";
  private started = false;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: TermsGateDeps) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): Terms => this.terms;

  /** Reads the stored answer; an unreadable one counts as not accepted. */
  check = async (): Promise<void> => {
    let accepted = false;
    try {
      accepted = await this.deps.bridge.termsAccepted();
    } catch {
      // Asked again at the next start.
    }
    if (this.terms === "unknown") this.set(accepted ? "accepted" : "not-accepted");
  };

  /** Stores the acceptance; rejects, leaving the terms screen, when it cannot be stored. */
  accept = async (): Promise<void> => {
    await this.deps.bridge.acceptTerms();
    this.set("accepted");
  };

  private set(terms: Terms): void {
    if (terms === this.terms) return;
    this.terms = terms;
    for (const listener of [...this.listeners]) listener();
    if (terms !== "accepted" || this.started) return;
    this.started = true;
    void startAfterTerms(this.deps.bridge, this.deps.background, this.deps.showEngine);
  }
}
