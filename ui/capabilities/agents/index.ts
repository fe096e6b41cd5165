// Agents: editing, templates, and the tools and persona of a turn.
export type { AgentDraft } from "./agent-edits";
export { agentDraft, agentToolsText, canSaveAgent, withAllTools, withTool } from "./agent-form";
export { activeAgent, EMPTY_AGENTS } from "./agent-persona";
export { AgentsEditor } from "./agents-editor";
export { agentToolChoices } from "./agent-tool-choices";
export { installTemplate } from "./install-template";
export { publishAgent } from "./publish-agent";
export { selectAgent } from "./select-agent";
export { WindowTurns } from "./window-turns";
