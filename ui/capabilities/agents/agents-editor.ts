import type { AgentsApi, AgentsFile } from "../../bridge";
import { createAgent, deleteAgent, editAgent, normalizeDraft, type AgentDraft } from "./agent-edits";

export interface AgentsEditorDeps {
  agentsApi: AgentsApi;
  /** The agents record as the screens show it now. */
  current(): AgentsFile;
  show(file: AgentsFile): void;
  now?: () => number;
  newId?: () => string;
}

/**
 * Changes to the agents record. Each change is shown at once and the whole record saved; a failed
 * save is ignored and the next change saves everything again.
 */
export class AgentsEditor {
  private readonly now: () => number;
  private readonly newId: () => string;

  constructor(private readonly deps: AgentsEditorDeps) {
    this.now = deps.now ?? Date.now;
    this.newId = deps.newId ?? (() => crypto.randomUUID());
  }

  /** Shows the record and saves it; resolves when the save has settled. */
  replace = async (next: AgentsFile): Promise<void> => {
    this.deps.show(next);
    try {
      await this.deps.agentsApi.save(next);
    } catch {
      // Shown still; saving it whole with the next change is the recovery.
    }
  };

  /** Adds an agent; false when the draft has no name. */
  create = async (draft: AgentDraft): Promise<boolean> => {
    const clean = normalizeDraft(draft);
    if (!clean) return false;
    await this.replace(createAgent(this.deps.current(), clean, this.newId(), this.now()));
    return true;
  };

  edit = async (id: string, draft: AgentDraft): Promise<boolean> => {
    const clean = normalizeDraft(draft);
    if (!clean) return false;
    await this.replace(editAgent(this.deps.current(), id, clean));
    return true;
  };

  remove = async (id: string): Promise<void> => {
    await this.replace(deleteAgent(this.deps.current(), id));
  };
}
