import { useEffect, useRef } from "react";

/** Whether a key press is the palette's shortcut, ⌘K (Ctrl+K off the Mac). */
export function isPaletteShortcut(e: Pick<KeyboardEvent, "metaKey" | "ctrlKey" | "key">): boolean {
  return (e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "k";
}

/** Calls `toggle` on each press of the palette's shortcut anywhere in the window. */
export function usePaletteShortcut(toggle: () => void): void {
  const current = useRef(toggle);
  useEffect(() => {
    current.current = toggle;
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteShortcut(e)) return;
      e.preventDefault();
      current.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
