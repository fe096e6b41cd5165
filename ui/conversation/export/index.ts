// Conversations written out as Markdown or JSON, saved where the user chooses.
export { exportConversations, type ExportOutcome, type ExportRequest, type ExportSource } from "./export-conversations";
export { conversationMarkdown, exportContent, exportFileName, type ExportFormat } from "./export-formats";
