import { useLayoutEffect, useRef, type RefObject } from "react";

/**
 * When `state` changes and the control that had focus went away with the old state, focus moves
 * to `target` (say, from "Connect" to "Disconnect"), so keyboard users are not sent to the page top.
 * A target still disabled by the action that changed the state is focused once it is enabled.
 */
export function useFocusAfter(state: unknown, target: RefObject<HTMLElement | null>) {
  const last = useRef(state);
  const pending = useRef(false);
  useLayoutEffect(() => {
    if (!Object.is(last.current, state)) {
      last.current = state;
      pending.current = true;
    }
    if (!pending.current) return;
    const active = document.activeElement;
    if (active !== null && active !== document.body) {
      pending.current = false;
      return;
    }
    const element = target.current;
    if (element && !element.matches(":disabled")) {
      element.focus();
      pending.current = false;
    }
  });
}
