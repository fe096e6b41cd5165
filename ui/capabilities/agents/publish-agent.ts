import type { Agent } from "../../bridge";
import { type ControlPlaneDeps, type PublishedTemplate, publishTemplate } from "../../network/control-plane";

/** The template an agent is shared as; schedules never go along. */
export function agentTemplate(agent: Agent, description: string, orgOnly: boolean): PublishedTemplate {
  const template: PublishedTemplate = {
    name: agent.name,
    description: description.trim() || agent.name,
    persona: agent.persona,
    tools: agent.enabledTools,
    schedules: [],
  };
  if (orgOnly) template.orgOnly = true;
  return template;
}

/** Shares an agent in the template library; a failure rejects with the message to show. */
export async function publishAgent(
  deps: ControlPlaneDeps,
  agent: Agent,
  options: { description: string; orgOnly: boolean },
): Promise<void> {
  await publishTemplate(deps, agentTemplate(agent, options.description, options.orgOnly));
}
