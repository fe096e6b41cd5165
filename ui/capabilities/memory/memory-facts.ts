import type { Bridge } from "../../bridge";

/** Runs a read-modify-write of the memory after those already queued, so none undoes another. */
export type MemoryTurn = <T>(task: () => Promise<T>) => Promise<T>;

/** The memory text's lines that say something, each as written ("- {fact}" as the assistant writes them). */
export function memoryFacts(text: string): string[] {
  return text.split("\n").filter((line) => line.trim() !== "");
}

/** What a fact line says, without the "- " the assistant writes before it. */
export function factText(line: string): string {
  return line.replace(/^\s*-\s+/, "");
}

/**
 * The text without the first line that is exactly `line`; every other line, and the line feeds
 * between them, stay as they were. The text itself when no line matches.
 */
export function withoutFact(text: string, line: string): string {
  const lines = text.split("\n");
  const at = lines.indexOf(line);
  if (at === -1 || line.trim() === "") return text;
  lines.splice(at, 1);
  return lines.join("\n");
}

/**
 * Forgets one fact: the memory is read again, so that facts remembered since the screen read it
 * stay, and written without that line. Resolves the text now stored; a failure to read or write
 * rejects with the back end's error and changes nothing.
 */
export async function forgetFact(
  bridge: Pick<Bridge, "memoryRead" | "memoryWrite">,
  line: string,
  inTurn: MemoryTurn = (task) => task(),
): Promise<string> {
  return inTurn(async () => {
    const stored = await bridge.memoryRead();
    const next = withoutFact(stored, line);
    if (next !== stored) await bridge.memoryWrite(next);
    return next;
  });
}
