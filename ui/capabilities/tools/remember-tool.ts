import type { Bridge } from "../../bridge";
import { SerialQueue } from "./serial-queue";

export type MemoryBridge = Pick<Bridge, "memoryRead" | "memoryWrite">;

/**
 * Every read-modify-write of the memory text in this window goes through one queue, so two turns
 * remembering at once each append to what the other wrote.
 */
export const memoryQueue = new SerialQueue();

/** The text with one more fact line: "- {fact}" and a line feed, after the trimmed old text. */
export function appendFact(memory: string, fact: string): string {
  const kept = memory.trimEnd();
  return `${kept}${kept === "" ? "" : "\n"}- ${fact}\n`;
}

/** The remember tool: adds a fact line to the memory text. */
export async function rememberTool(
  bridge: MemoryBridge,
  fact: string,
  queue: SerialQueue = memoryQueue,
): Promise<string> {
  if (fact === "") throw new Error("fact is required");
  await queue.run(async () => {
    const memory = await bridge.memoryRead();
    await bridge.memoryWrite(appendFact(memory, fact));
  });
  return `Remembered: ${fact}`;
}
