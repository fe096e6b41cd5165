import { describe, expect, it } from "vitest";
import { promptFrameScheduler, type PromptFrameClock } from "./use-frame-snapshot";

function fakeClock() {
  const state = { microtasks: [] as (() => void)[], frames: [] as (() => void)[] };
  const clock: PromptFrameClock = {
    microtask: (run) => state.microtasks.push(run),
    animationFrame: (run) => {
      state.frames.push(run);
      return () => {
        const at = state.frames.indexOf(run);
        if (at >= 0) state.frames.splice(at, 1);
      };
    },
  };
  const drain = (queue: (() => void)[]) => queue.splice(0).forEach((run) => run());
  return { state, clock, endTask: () => drain(state.microtasks), nextFrame: () => drain(state.frames) };
}

describe("promptFrameScheduler", () => {
  it("takes the first change of a frame at once and gathers the frame's later changes into the next one", () => {
    const { clock, endTask, nextFrame } = fakeClock();
    const schedule = promptFrameScheduler(clock);
    const taken: string[] = [];

    schedule(() => taken.push("a"));
    endTask();
    expect(taken).toEqual(["a"]);

    // A burst within the same frame waits for the next one.
    schedule(() => taken.push("b"));
    endTask();
    expect(taken).toEqual(["a"]);
    nextFrame();
    expect(taken).toEqual(["a", "b"]);

    // That frame drew already: its next change waits again.
    schedule(() => taken.push("c"));
    endTask();
    expect(taken).toHaveLength(2);
    nextFrame();
    expect(taken.at(-1)).toBe("c");

    // A paced piece in a frame of its own is drawn at once.
    nextFrame();
    schedule(() => taken.push("d"));
    endTask();
    expect(taken.at(-1)).toBe("d");
  });

  it("runs nothing once cancelled, whichever way it was scheduled", () => {
    const { state, clock, endTask, nextFrame } = fakeClock();
    const schedule = promptFrameScheduler(clock);
    const taken: string[] = [];
    schedule(() => taken.push("x"))();
    endTask();
    schedule(() => taken.push("x"))();
    nextFrame();
    nextFrame();
    expect(taken).toEqual([]);
    expect(state.frames).toHaveLength(0);
  });
});
