import type { JobBridge } from "./node-types";

/**
 * The bytes this node has moved for jobs, as the sizes of the WebSocket messages received and
 * sent, and how many of them the back end has recorded. A month's count read from the back end
 * lags what is moving now: `served` adds to it what it cannot hold yet.
 */
export class ByteMeter {
  private counted = 0;
  private recorded = 0;

  add(bytes: number): void {
    this.counted += bytes;
  }

  /** Taken when a count is asked of the back end; bytes recorded after it may or may not be in it. */
  mark(): number {
    return this.recorded;
  }

  /**
   * The month's bytes: `stored`, read from the back end when the mark was `mark`, and every byte
   * not recorded by then. A byte recorded while the read was on its way is counted twice until
   * the next read, which errs on the owner's side.
   */
  served(stored: number, mark: number): number {
    return stored + this.counted - mark;
  }

  /** Adds `bytes` to the month's count in the back end. Bytes it refused stay counted here. */
  async record(bridge: JobBridge, bytes: number): Promise<void> {
    try {
      await bridge.usageAddBytes(bytes);
      this.recorded += bytes;
    } catch {
      // Kept in `counted`, so the limit still holds them for this run.
    }
  }
}
