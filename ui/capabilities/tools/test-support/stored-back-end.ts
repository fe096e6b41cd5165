import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import type { Schedule } from "../../../bridge";

/** A fake back end whose memory and schedules behave like the stored files. */
export function storedBackEnd(initialMemory = "") {
  const fake = new FakeBridge();
  let memory = initialMemory;
  const schedules: Schedule[] = [];
  fake.handle("memory_read", () => memory);
  fake.handle("memory_write", ({ content }) => {
    memory = content;
    return null;
  });
  fake.handle("schedules_list", () => schedules);
  fake.handle("schedules_add", ({ schedule }) => {
    // The stored record holds whole numbers only.
    for (const key of ["atMs", "everyMinutes", "lastRunMs"] as const) {
      const value = schedule[key];
      if (value !== undefined && !Number.isInteger(value))
        throw new Error(`schedule.${key}: expected an unsigned integer`);
    }
    schedules.push(schedule);
    return null;
  });
  fake.handle("schedules_remove", ({ id }) => {
    const at = schedules.findIndex((s) => s.id === id);
    if (at >= 0) schedules.splice(at, 1);
    return null;
  });
  return { fake, schedules, memory: () => memory, setMemory: (text: string) => (memory = text) };
}
