import type { ContributionSettings, HostState, Usage } from "../../bridge";
import type { ByteMeter } from "./node-byte-meter";
import type { JobBridge } from "./node-types";

/** Jobs may arrive by the thousand: the owner's limits are asked of the back end at most this often. */
export const LIMITS_MAX_AGE_MS = 1000;

/** The three records a job is checked against, and the byte meter's mark when they were asked. */
export interface LimitInputs {
  settings: ContributionSettings;
  host: HostState;
  usage: Usage;
  mark: number;
}

/**
 * Reads the owner's settings, the host state and the usage together, at most once a second and
 * never twice at once; jobs in between share the last answer. An answer that failed (null) is
 * shared too, so a failing back end is not asked harder.
 */
export class LimitReader {
  private last: { at: number; settled: boolean; inputs: Promise<LimitInputs | null> } | null = null;
  private good: LimitInputs | null = null;

  constructor(
    private readonly bridge: JobBridge,
    private readonly now: () => number,
    private readonly meter: ByteMeter,
  ) {}

  read(): Promise<LimitInputs | null> {
    const now = this.now();
    const last = this.last;
    if (last && (!last.settled || now - last.at < LIMITS_MAX_AGE_MS)) return last.inputs;
    const mark = this.meter.mark();
    const entry = {
      at: now,
      settled: false,
      inputs: Promise.all([this.bridge.getSettings(), this.bridge.hostState(), this.bridge.usageGet()]).then(
        ([settings, host, usage]): LimitInputs => ({ settings, host, usage, mark }),
        () => null,
      ),
    };
    void entry.inputs.then((inputs) => {
      entry.settled = true;
      if (inputs) this.good = inputs;
    });
    this.last = entry;
    return entry.inputs;
  }

  /** The newest inputs that could be read, for checks while a job streams; null before any. */
  latest(): LimitInputs | null {
    return this.good;
  }

  /** Bytes the month may still take under the newest inputs; none when nothing could be read. */
  bytesLeft(): number {
    const inputs = this.good;
    if (!inputs) return 0;
    return inputs.settings.maxMonthlyBandwidthBytes - this.meter.served(inputs.usage.bytesServed, inputs.mark);
  }
}
