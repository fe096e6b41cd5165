// Walks a process tree through /proc, for stopping or measuring a program with its helpers.
import { readdirSync, readFileSync } from "node:fs";

function childrenOf(pid) {
  const out = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const task of tasks) {
    try {
      out.push(...readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").split(" ").filter(Boolean).map(Number));
    } catch {
      // The task ended meanwhile.
    }
  }
  return out;
}

/** Every process below `pid`, parents before their children. */
export function descendantsOf(pid) {
  const found = [];
  for (let queue = childrenOf(pid); queue.length; ) {
    const next = queue.shift();
    found.push(next);
    queue.push(...childrenOf(next));
  }
  return found;
}

/** The program name the kernel keeps for `pid` (at most 15 characters), or the pid once it ended. */
export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return String(pid);
  }
}

/** The proportional set size of `pid` in KiB (shared pages split among their sharers), or 0 once it ended. */
export function pssKb(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
}
