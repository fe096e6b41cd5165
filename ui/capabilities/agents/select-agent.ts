import type { AgentsApi, AgentsFile } from "../../bridge";

export interface AgentSelectionDeps {
  agentsApi: AgentsApi;
  /** The main window's copy of the record. */
  current(): AgentsFile;
  setCurrent(file: AgentsFile): void;
}

/**
 * Makes an agent (or the default assistant, null) active: at once in the window's copy, then in
 * the stored record read again first, so a list changed elsewhere is never written back older.
 * When the record cannot be read or saved the window goes back to the previous choice, unless
 * another choice has been shown since. Resolves whether the choice was stored.
 */
export async function selectAgent(id: string | null, deps: AgentSelectionDeps): Promise<boolean> {
  const previous = deps.current().activeId;
  const shown = { ...deps.current(), activeId: id };
  deps.setCurrent(shown);
  let stored: AgentsFile;
  try {
    stored = await deps.agentsApi.get();
  } catch {
    restore(deps, shown, previous);
    return false;
  }
  const next = { ...stored, activeId: id };
  deps.setCurrent(next);
  try {
    await deps.agentsApi.save(next);
  } catch {
    restore(deps, next, previous);
    return false;
  }
  return true;
}

function restore(deps: AgentSelectionDeps, shown: AgentsFile, previous: string | null): void {
  if (deps.current() === shown) deps.setCurrent({ ...shown, activeId: previous });
}
