// Built-in and connector tools, their execution, and approval.
export { builtinToolNames, builtinToolSpecs } from "./builtin-tool-specs";
export {
  type ConnectorsSaved,
  saveConnectors,
  signConnector,
  testConnector,
  type TestOutcome,
} from "./connector-commands";
export { connectorToolName, connectorToolSpecs } from "./connector-tool-specs";
export { ConnectorToolsStore } from "./connector-tools-store";
export { formatDuration } from "./format-duration";
export { makeToolExecutor, type ToolBridge, type ToolExecutorDeps } from "./make-tool-executor";
export { memoryQueue } from "./remember-tool";
export { SerialQueue } from "./serial-queue";
export { type ApprovalDecision, DENIAL_TEXT, ToolApprovals } from "./tool-approvals";
export { toolDisplayName } from "./tool-names";
