// Built-in tools, tool approval, agents, memory and scheduled tasks, for the screens and the turn.
export { approvalNote } from "./approval-note";
export { argText } from "./arg-text";
export { builtinToolNames, builtinToolSpecs } from "./builtin-tool-specs";
export { calculateTool } from "./calculate-tool";
export { connectorToolName, connectorToolSpecs } from "./connector-tool-specs";
export { datetimeTool } from "./datetime-tool";
export { formatDuration } from "./format-duration";
export { makeToolExecutor, type ToolBridge, type ToolExecutorDeps } from "./make-tool-executor";
export { appendFact, memoryQueue, rememberTool } from "./remember-tool";
export { formatLocalTime, scheduleTiming, scheduleWhen, type FormatLocalTime } from "./schedule-timing";
export { cancelScheduledTaskTool, listScheduledTasksTool, scheduleTaskTool } from "./schedule-tools";
export { SerialQueue } from "./serial-queue";
export { stepLabel } from "./step-label";
export { DENIAL_TEXT, ToolApprovals, type ApprovalDecision } from "./tool-approvals";
export { needsApproval, splitToolName, toolDisplayName } from "./tool-names";
