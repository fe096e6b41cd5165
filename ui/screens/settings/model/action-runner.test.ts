import { describe, expect, it } from "vitest";
import { ActionRunner, type RunnerState } from "./action-runner";

/** An action that ends when the test says so. */
function held() {
  let end!: (result: string | null | Error) => void;
  const promise = new Promise<string | null>((resolve, reject) => {
    end = (result) => (result instanceof Error ? reject(result) : resolve(result));
  });
  return { action: () => promise, end };
}

describe("the action runner", () => {
  it("is busy while an action runs and idle with no error once it succeeds", async () => {
    const runner = new ActionRunner();
    const seen: RunnerState[] = [];
    runner.subscribe(() => seen.push(runner.getSnapshot()));
    const action = held();
    const running = runner.run(action.action);
    expect(runner.getSnapshot()).toEqual({ busy: true, error: null });
    action.end(null);
    await expect(running).resolves.toBe(true);
    expect(seen).toEqual([
      { busy: true, error: null },
      { busy: false, error: null },
    ]);
  });

  it.each([
    ["a rejection", () => Promise.reject(new Error("keyring locked")), "keyring locked"],
    ["a thrown value", () => Promise.reject("disk full"), "disk full"],
    ["an error text resolved", () => Promise.resolve("Permission denied"), "Permission denied"],
  ])("shows the text of %s until the next run starts, which clears it", async (_, action, text) => {
    const runner = new ActionRunner();
    await expect(runner.run(action)).resolves.toBe(false);
    expect(runner.getSnapshot()).toEqual({ busy: false, error: text });
    const next = held();
    const running = runner.run(next.action);
    expect(runner.getSnapshot()).toEqual({ busy: true, error: null });
    next.end(null);
    await running;
    expect(runner.getSnapshot()).toEqual({ busy: false, error: null });
  });

  it("refuses a second run while one is running, without running its action", async () => {
    const runner = new ActionRunner();
    const first = held();
    const running = runner.run(first.action);
    let secondRan = false;
    await expect(runner.run(async () => void (secondRan = true))).resolves.toBe(false);
    expect(secondRan).toBe(false);
    expect(runner.getSnapshot()).toEqual({ busy: true, error: null });
    first.end(new Error("timed out"));
    await expect(running).resolves.toBe(false);
    expect(runner.getSnapshot()).toEqual({ busy: false, error: "timed out" });
    await expect(runner.run(async () => void (secondRan = true))).resolves.toBe(true);
    expect(secondRan).toBe(true);
  });
});
