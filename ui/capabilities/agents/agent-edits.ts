import type { Agent, AgentsFile } from "../../bridge";

/** What the agent editor gives. */
export interface AgentDraft {
  name: string;
  persona: string;
  /** null for "All tools". */
  enabledTools: string[] | null;
}

/** The name and persona trimmed; null when the name is empty and the draft cannot be saved. */
export function normalizeDraft(draft: AgentDraft): AgentDraft | null {
  const name = draft.name.trim();
  if (name === "") return null;
  return { name, persona: draft.persona.trim(), enabledTools: draft.enabledTools ? [...draft.enabledTools] : null };
}

/** The record with a new agent appended. */
export function createAgent(file: AgentsFile, draft: AgentDraft, id: string, now: number): AgentsFile {
  const agent: Agent = {
    id,
    name: draft.name,
    persona: draft.persona,
    enabledTools: draft.enabledTools,
    createdAt: now,
  };
  return { ...file, agents: [...file.agents, agent] };
}

/** The record with one agent's name, persona and tools replaced; its id and creation time stay. */
export function editAgent(file: AgentsFile, id: string, draft: AgentDraft): AgentsFile {
  return {
    ...file,
    agents: file.agents.map((agent) =>
      agent.id === id
        ? { ...agent, name: draft.name, persona: draft.persona, enabledTools: draft.enabledTools }
        : agent,
    ),
  };
}

/** The record without one agent; deleting the active agent makes the default assistant active. */
export function deleteAgent(file: AgentsFile, id: string): AgentsFile {
  return {
    agents: file.agents.filter((agent) => agent.id !== id),
    activeId: file.activeId === id ? null : file.activeId,
  };
}
