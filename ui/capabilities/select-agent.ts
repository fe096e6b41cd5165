import type { AgentsApi } from "../bridge/bridge";
import type { AgentsFile } from "../bridge/types";

export interface AgentSelectionDeps {
  agentsApi: AgentsApi;
  /** The main window's copy of the record. */
  current(): AgentsFile;
  setCurrent(file: AgentsFile): void;
}

/**
 * Makes an agent (or the default assistant, null) active: at once in the window's copy, then in
 * the stored record read again first, so a list changed elsewhere is never written back older.
 */
export async function selectAgent(id: string | null, deps: AgentSelectionDeps): Promise<void> {
  deps.setCurrent({ ...deps.current(), activeId: id });
  let stored: AgentsFile;
  try {
    stored = await deps.agentsApi.get();
  } catch {
    // Without a fresh record nothing is saved; the choice holds for this run.
    return;
  }
  const next = { ...stored, activeId: id };
  deps.setCurrent(next);
  try {
    await deps.agentsApi.save(next);
  } catch {
    // The next change saves the whole record again.
  }
}
