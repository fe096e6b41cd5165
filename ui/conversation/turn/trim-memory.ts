export const MEMORY_LIMIT = 4000;

/** The memory text cut to its newest 4000 characters, dropping whole old lines first. */
export function trimMemory(text: string): string {
  let memory = text.trim();
  while (memory.length > MEMORY_LIMIT) {
    const lineEnd = memory.indexOf("\n");
    if (lineEnd === -1) return memory.slice(-MEMORY_LIMIT);
    memory = memory.slice(lineEnd + 1);
  }
  return memory;
}
