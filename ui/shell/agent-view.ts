import type { Agent, AgentsFile } from "../bridge/types";
import type { ToolSpec } from "../conversation/wire-types";

export const NO_AGENTS: AgentsFile = { agents: [], activeId: null };
const ALWAYS_ON = ["calculate", "get_datetime"];

export function activeAgent(file: AgentsFile): Agent | null {
  return file.activeId === null ? null : (file.agents.find((a) => a.id === file.activeId) ?? null);
}

export function personaSuffix(agent: Agent | null): string {
  return agent ? `\n\nYou are acting as "${agent.name}". ${agent.persona.trim()}` : "";
}

export function toolsForAgent(specs: readonly ToolSpec[], agent: Agent | null): ToolSpec[] {
  if (!agent || agent.enabledTools === null) return [...specs];
  const allowed = new Set([...agent.enabledTools, ...ALWAYS_ON]);
  return specs.filter((s) => allowed.has(s.function.name));
}

export function agentToolsText(agent: Agent): string {
  return agent.enabledTools === null ? "all tools" : `${agent.enabledTools.length} tools`;
}
