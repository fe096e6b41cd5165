import { ByteMeter } from "./node-byte-meter";
import { LimitReader } from "./node-limits";
import { JobSlots } from "./node-slots";
import type { JobDeps } from "./node-types";

/** What every job of one run of the node shares: the limits read, the bytes moved, the running jobs. */
export interface JobContext extends JobDeps {
  limits: LimitReader;
  meter: ByteMeter;
  slots: JobSlots;
}

/** One context for the whole run: the budget and the slots outlive each connection. */
export function jobContext(deps: JobDeps): JobContext {
  const meter = new ByteMeter();
  return { ...deps, meter, limits: new LimitReader(deps.bridge, deps.now, meter), slots: new JobSlots(deps.fetch) };
}
