import type { Bridge } from "../../bridge";
import { errorText } from "../../bridge";
import type { Conversation, ConversationSummary } from "../store";
import { exportContent, exportFileName, type ExportFormat } from "./export-formats";

export interface ExportSource {
  list(): ConversationSummary[];
  get(id: string): Promise<Conversation | null>;
}

/** What came of an export: the file written, the dialog closed without a choice, or why it failed. */
export type ExportOutcome =
  { kind: "saved"; path: string; count: number } | { kind: "cancelled" } | { kind: "failed"; message: string };

export interface ExportRequest {
  /** One conversation's id, or null for every stored conversation. */
  conversationId: string | null;
  format: ExportFormat;
}

export interface ExportDeps {
  bridge: Pick<Bridge, "saveExport">;
  source: ExportSource;
  now?: () => number;
}

/** Reads the conversations asked for, makes the file and has the back end save it where the user chooses. */
export async function exportConversations(request: ExportRequest, deps: ExportDeps): Promise<ExportOutcome> {
  const ids = request.conversationId === null ? deps.source.list().map((s) => s.id) : [request.conversationId];
  const read = await Promise.all(ids.map((id) => deps.source.get(id)));
  const conversations = read.filter((c): c is Conversation => c !== null);
  if (conversations.length === 0) {
    return {
      kind: "failed",
      message:
        request.conversationId === null ? "there are no saved conversations" : "this conversation is not saved yet",
    };
  }
  const content = exportContent(conversations, request.format, (deps.now ?? Date.now)());
  try {
    const path = await deps.bridge.saveExport(exportFileName(conversations, request.format), content);
    return path === null ? { kind: "cancelled" } : { kind: "saved", path, count: conversations.length };
  } catch (error) {
    return { kind: "failed", message: errorText(error) };
  }
}
