import { errorText } from "../../../bridge";

export interface RunnerState {
  busy: boolean;
  /** The last run's failure, until the next run starts. */
  error: string | null;
}

const IDLE: RunnerState = { busy: false, error: null };

/**
 * Runs one action at a time for a form or a row: busy while it runs, then the failure's text or
 * nothing. An action fails by rejecting or by resolving with the error text to show. A run asked
 * for while another is running is refused, as the controls that start it are disabled meanwhile.
 */
export class ActionRunner {
  private state: RunnerState = IDLE;
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): RunnerState => this.state;

  /** Resolves true when the action ran and succeeded; false when it failed or was refused. */
  run = async (action: () => Promise<string | null | void>): Promise<boolean> => {
    if (this.state.busy) return false;
    this.change({ busy: true, error: null });
    let error: string | null;
    try {
      error = (await action()) ?? null;
    } catch (failure) {
      error = errorText(failure);
    }
    this.change({ busy: false, error });
    return error === null;
  };

  private change(state: RunnerState): void {
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }
}
