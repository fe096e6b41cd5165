// What the assistant remembers.
export { factText, forgetFact, memoryFacts, type MemoryTurn } from "./memory-facts";
export { clearMemory, memoryShown } from "./memory-text";
