import type { Agent } from "../../bridge";
import type { AgentDraft } from "./agent-edits";

/** "all tools" or "{n} tools". */
export function agentToolsText(agent: Pick<Agent, "enabledTools">): string {
  return agent.enabledTools === null ? "all tools" : `${agent.enabledTools.length} tools`;
}

export function agentDraft(agent: Agent | null): AgentDraft {
  return agent
    ? { name: agent.name, persona: agent.persona, enabledTools: agent.enabledTools ? [...agent.enabledTools] : null }
    : { name: "", persona: "", enabledTools: null };
}

export function canSaveAgent(draft: AgentDraft): boolean {
  return draft.name.trim() !== "";
}

/** Ticking "All tools" gives null; unticking it starts from no tools at all. */
export function withAllTools(draft: AgentDraft, all: boolean): AgentDraft {
  return { ...draft, enabledTools: all ? null : [] };
}

/** Ticks or unticks one tool, keeping the names in the order they are offered. */
export function withTool(draft: AgentDraft, name: string, on: boolean, offered: readonly string[]): AgentDraft {
  const current = new Set(draft.enabledTools ?? []);
  if (on) current.add(name);
  else current.delete(name);
  const ordered = offered.filter((n) => current.has(n));
  // Names no longer offered (a connector that is gone) stay, after the offered ones.
  const rest = [...current].filter((n) => !offered.includes(n));
  return { ...draft, enabledTools: [...ordered, ...rest] };
}
