// What the assistant remembers.
export { clearMemory, memoryShown } from "./memory-text";
