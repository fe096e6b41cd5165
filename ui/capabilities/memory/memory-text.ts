import type { Bridge } from "../../bridge";

export const EMPTY_MEMORY_TEXT = "Nothing remembered yet.";

/** The memory as the settings screen shows it. */
export function memoryShown(text: string): string {
  return text.trim() === "" ? EMPTY_MEMORY_TEXT : text;
}

/** Forgets every fact; a failure is ignored. */
export async function clearMemory(bridge: Pick<Bridge, "memoryWrite">): Promise<void> {
  try {
    await bridge.memoryWrite("");
  } catch {
    // The facts stay; the screen reads the text again when it opens.
  }
}
