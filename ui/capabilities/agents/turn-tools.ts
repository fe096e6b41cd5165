import type { AgentsFile, McpToolDescription } from "../../bridge";
import type { TurnContext } from "../../conversation/turn";
import { activeAgent, personaSuffix, toolsForAgent } from "./agent-persona";
import {
  builtinToolSpecs,
  connectorToolSpecs,
  makeToolExecutor,
  type ToolExecutorDeps,
  type ToolApprovals,
} from "../tools";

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
    executor: makeToolExecutor(input.connectorTools, { ...input, onImages: input.approvals.noteImages }),
    withApproval: (executor, hooks) => input.approvals.withApproval(executor, hooks, input.connectorTools),
    personaSuffix: personaSuffix(agent),
  };
}
