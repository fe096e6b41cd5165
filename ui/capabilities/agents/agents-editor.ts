import type { AgentsApi, AgentsFile } from "../../bridge";
import { createAgent, deleteAgent, editAgent, normalizeDraft, type AgentDraft } from "./agent-edits";

export interface AgentsEditorDeps {
  agentsApi: AgentsApi;
  now?: () => number;
  newId?: () => string;
}

/**
 * The settings screen's copy of the agents record. Each change replaces the copy and saves the
 * whole record; a failed save is ignored and the next change saves everything again.
 */
export class AgentsEditor {
  private file: AgentsFile;
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;
  private readonly newId: () => string;

  constructor(
    initial: AgentsFile,
    private readonly deps: AgentsEditorDeps,
  ) {
    this.file = initial;
    this.now = deps.now ?? Date.now;
    this.newId = deps.newId ?? (() => crypto.randomUUID());
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): AgentsFile => this.file;

  /** Replaces the copy and saves it; resolves when the save has settled. */
  replace = async (next: AgentsFile): Promise<void> => {
    this.file = next;
    for (const listener of this.listeners) listener();
    try {
      await this.deps.agentsApi.save(next);
    } catch {
      // Saving again with the next change is the recovery.
    }
  };

  /** Adds an agent; false when the draft has no name. */
  create = async (draft: AgentDraft): Promise<boolean> => {
    const clean = normalizeDraft(draft);
    if (!clean) return false;
    await this.replace(createAgent(this.file, clean, this.newId(), this.now()));
    return true;
  };

  edit = async (id: string, draft: AgentDraft): Promise<boolean> => {
    const clean = normalizeDraft(draft);
    if (!clean) return false;
    await this.replace(editAgent(this.file, id, clean));
    return true;
  };

  remove = async (id: string): Promise<void> => {
    await this.replace(deleteAgent(this.file, id));
  };
}
