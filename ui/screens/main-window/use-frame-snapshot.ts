import { useEffect, useState } from "react";
import { flushSync } from "react-dom";

interface Source<T> {
  subscribe(listener: () => void): () => void;
  getSnapshot(): T;
}

/** Runs `take` later and returns a cancel function. */
export type FrameScheduler = (take: () => void) => () => void;

export interface PromptFrameClock {
  microtask(run: () => void): void;
  animationFrame(run: () => void): () => void;
}

const browserClock: PromptFrameClock = {
  microtask: (run) => queueMicrotask(run),
  animationFrame: (run) => {
    const handle = requestAnimationFrame(run);
    return () => cancelAnimationFrame(handle);
  },
};

/**
 * The first change in a frame is taken at once, before the task that made it ends, so a paced
 * stream is drawn in the frame its piece arrived in; later changes in the same frame are gathered
 * into the next animation frame, so a burst costs one render per frame.
 */
export function promptFrameScheduler(clock: PromptFrameClock = browserClock): FrameScheduler {
  let takenThisFrame = false;
  const noteTaken = () => {
    if (takenThisFrame) return;
    takenThisFrame = true;
    clock.animationFrame(() => {
      takenThisFrame = false;
    });
  };
  return (take) => {
    if (!takenThisFrame) {
      noteTaken();
      let cancelled = false;
      clock.microtask(() => {
        if (!cancelled) take();
      });
      return () => {
        cancelled = true;
      };
    }
    // Asked for after the callback that clears the mark, so in the next frame it runs after it.
    return clock.animationFrame(() => {
      noteTaken();
      take();
    });
  };
}

/** The source's snapshot, taken at most about once per frame however often it changes. */
export function useFrameSnapshot<T>(source: Source<T>, schedule?: FrameScheduler): T {
  const [snapshot, setSnapshot] = useState(() => source.getSnapshot());
  useEffect(() => {
    const scheduler = schedule ?? promptFrameScheduler();
    let cancel: (() => void) | null = null;
    const take = () => {
      cancel = null;
      // Committed now: in a task of its own the change could miss the frame it was taken for.
      flushSync(() => setSnapshot(source.getSnapshot()));
    };
    setSnapshot(source.getSnapshot());
    const unsubscribe = source.subscribe(() => {
      cancel ??= scheduler(take);
    });
    return () => {
      unsubscribe();
      cancel?.();
    };
  }, [source, schedule]);
  return snapshot;
}
