import type { AgentsFile, McpToolDescription } from "../bridge/types";
import type { TurnContext } from "../conversation/send-prompt";
import { activeAgent, personaSuffix, toolsForAgent } from "./agent-persona";
import { builtinToolSpecs } from "./builtin-tool-specs";
import { connectorToolSpecs } from "./connector-tool-specs";
import { makeToolExecutor, type ToolExecutorDeps } from "./make-tool-executor";
import type { ToolApprovals } from "./tool-approvals";

export interface TurnToolsInput extends ToolExecutorDeps {
  /** The connector tools last listed, as they stand when the turn starts. */
  connectorTools: readonly McpToolDescription[];
  agents: AgentsFile;
  approvals: ToolApprovals;
}

/** The tool and persona members of a turn's context, for the open agent. */
export function turnTools(
  input: TurnToolsInput,
): Pick<TurnContext, "tools" | "executor" | "withApproval" | "personaSuffix"> {
  const agent = activeAgent(input.agents);
  const offered = [...builtinToolSpecs, ...connectorToolSpecs(input.connectorTools)];
  return {
    tools: toolsForAgent(offered, agent),
    // The executor is not narrowed: a tool the agent was not offered still runs when called.
    executor: makeToolExecutor(input.connectorTools, input),
    withApproval: input.approvals.withApproval,
    personaSuffix: personaSuffix(agent),
  };
}
