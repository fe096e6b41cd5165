import { useEffect, useState } from "react";

interface Source<T> {
  subscribe(listener: () => void): () => void;
  getSnapshot(): T;
}

type FrameScheduler = (run: () => void) => () => void;

const animationFrame: FrameScheduler = (run) => {
  const handle = requestAnimationFrame(run);
  return () => cancelAnimationFrame(handle);
};

/** The source's snapshot, taken at most once per animation frame however often it changes. */
export function useFrameSnapshot<T>(source: Source<T>, schedule: FrameScheduler = animationFrame): T {
  const [snapshot, setSnapshot] = useState(() => source.getSnapshot());
  useEffect(() => {
    let cancel: (() => void) | null = null;
    const take = () => {
      cancel = null;
      setSnapshot(source.getSnapshot());
    };
    take();
    const unsubscribe = source.subscribe(() => {
      cancel ??= schedule(take);
    });
    return () => {
      unsubscribe();
      cancel?.();
    };
  }, [source, schedule]);
  return snapshot;
}
