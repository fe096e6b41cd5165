import type { ChatMessage, ToolStep } from "./chat-types";
import type { ConversationSummary } from "./conversation-store";

// What IndexedDB gives back was written by some version of this page, or by anything else that
// could reach the database: each record is checked before the window draws it, since one wrong
// type (a title that is an object, say) would otherwise take the whole page down.

type Fields = Record<string, unknown>;

function isFields(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText = (value: unknown): value is string => typeof value === "string";
const isTime = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value >= 0;
const optional = (value: unknown, check: (v: unknown) => boolean) => value === undefined || check(value);

const STEP_STATUSES = new Set(["awaiting", "running", "done", "failed", "denied"]);
const ROUTE_TIERS = new Set(["local", "peer", "cluster", "provider", "unavailable"]);

/** The stored summary when every field has its type; null when it cannot be shown. */
export function checkedSummary(value: unknown): ConversationSummary | null {
  if (!isFields(value)) return null;
  const { id, title, createdAt, updatedAt, agentId } = value;
  if (!isText(id) || id === "" || !isText(title) || !isTime(createdAt) || !isTime(updatedAt)) return null;
  if (!(agentId === undefined || agentId === null || isText(agentId))) return null;
  return value as unknown as ConversationSummary;
}

function isStep(value: unknown): value is ToolStep {
  if (!isFields(value)) return false;
  return (
    isText(value.id) &&
    isText(value.name) &&
    isText(value.label) &&
    isFields(value.args) &&
    typeof value.sideEffect === "boolean" &&
    isText(value.status) &&
    STEP_STATUSES.has(value.status) &&
    optional(value.note, isText) &&
    optional(value.result, isText) &&
    optional(value.error, isText) &&
    optional(value.durationMs, isTime)
  );
}

function isRoute(value: unknown): boolean {
  return isFields(value) && isText(value.tier) && ROUTE_TIERS.has(value.tier) && isText(value.locationLabel);
}

function isMessage(value: unknown): value is ChatMessage {
  if (!isFields(value)) return false;
  return (
    isText(value.id) &&
    (value.role === "user" || value.role === "assistant") &&
    isText(value.content) &&
    optional(value.pending, (v) => typeof v === "boolean") &&
    optional(value.reasoning, isText) &&
    optional(value.reasoningMs, isTime) &&
    optional(value.steps, (v) => Array.isArray(v) && v.every(isStep)) &&
    optional(value.route, isRoute)
  );
}

/** The stored messages when each one has its fields' types; null when any cannot be shown. */
export function checkedMessages(value: unknown): ChatMessage[] | null {
  return Array.isArray(value) && value.every(isMessage) ? value : null;
}
