import type { Bridge, AgentsFile, Schedule } from "../../bridge";
import type { AgentTemplate } from "../../network/control-plane";

export interface InstallTemplateDeps {
  /** Replaces the settings screen's copy of the record and saves it. */
  saveAgents(file: AgentsFile): Promise<void>;
  bridge: Pick<Bridge, "schedulesAdd">;
  /** Shows a new schedule in the list at once. */
  onSchedule?(schedule: Schedule): void;
  now?: () => number;
  newId?: () => string;
}

type InstallableTemplate = Pick<AgentTemplate, "name" | "persona"> &
  Partial<Pick<AgentTemplate, "tools" | "schedules">>;

/** The schedule a template brings, timed from the moment of installing. */
export function templateSchedule(
  entry: { prompt: string; everyMinutes?: number; atMs?: number },
  id: string,
  now: number,
): Schedule {
  if (entry.everyMinutes !== undefined && entry.everyMinutes !== null) {
    return { id, prompt: entry.prompt, everyMinutes: entry.everyMinutes, lastRunMs: now };
  }
  return { id, prompt: entry.prompt, atMs: entry.atMs ?? now };
}

/** Adds a template's agent (not made active) and its schedules; failures to store are ignored. */
export async function installTemplate(
  file: AgentsFile,
  template: InstallableTemplate,
  deps: InstallTemplateDeps,
): Promise<AgentsFile> {
  const now = (deps.now ?? Date.now)();
  const newId = deps.newId ?? (() => crypto.randomUUID());
  const next: AgentsFile = {
    ...file,
    agents: [
      ...file.agents,
      {
        id: newId(),
        name: template.name,
        persona: template.persona,
        enabledTools: template.tools ?? null,
        createdAt: now,
      },
    ],
  };
  try {
    await deps.saveAgents(next);
  } catch {
    // The settings screen's copy holds the agent; its next change saves the record whole.
  }
  for (const entry of template.schedules ?? []) {
    const schedule = templateSchedule(entry, newId(), now);
    deps.onSchedule?.(schedule);
    try {
      await deps.bridge.schedulesAdd(schedule);
    } catch {
      // A schedule that could not be stored is missing from the list read next.
    }
  }
  return next;
}
