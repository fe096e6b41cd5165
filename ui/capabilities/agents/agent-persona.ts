import type { Agent, AgentsFile } from "../../bridge";
import type { ToolSpec } from "../../conversation/clients";

/** What the window works with when the agents record cannot be read. */
export const EMPTY_AGENTS: AgentsFile = { agents: [], activeId: null };

/** Tools every agent is offered whatever its own list says. */
export const ALWAYS_ON_TOOLS: readonly string[] = ["calculate", "get_datetime"];

/** The agent named by `activeId`; null for the default assistant or an id that names no agent. */
export function activeAgent(file: AgentsFile): Agent | null {
  if (file.activeId === null) return null;
  return file.agents.find((agent) => agent.id === file.activeId) ?? null;
}

/** The system prompt's persona addition; empty for the default assistant. */
export function personaSuffix(agent: Agent | null): string {
  if (!agent) return "";
  return `\n\nYou are acting as "${agent.name}". ${agent.persona.trim()}`;
}

/** The tool descriptions an agent is offered, in the order given. */
export function toolsForAgent(specs: readonly ToolSpec[], agent: Agent | null): ToolSpec[] {
  if (!agent || agent.enabledTools === null) return [...specs];
  const allowed = new Set([...agent.enabledTools, ...ALWAYS_ON_TOOLS]);
  return specs.filter((spec) => allowed.has(spec.function.name));
}
