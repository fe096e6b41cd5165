import { useState, useSyncExternalStore } from "react";
import { ActionRunner } from "./model/action-runner";

/** A form's or a row's own action runner, and its state for this render. */
export function useActionRunner() {
  const [runner] = useState(() => new ActionRunner());
  const { busy, error } = useSyncExternalStore(runner.subscribe, runner.getSnapshot);
  return { busy, error, run: runner.run };
}
