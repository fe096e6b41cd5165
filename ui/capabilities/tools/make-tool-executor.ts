import type { Bridge, McpToolDescription, ToolImage } from "../../bridge";
import type { ToolExecutor } from "../../conversation/clients";
import { argText } from "./arg-text";
import { calculateTool } from "./calculate-tool";
import { connectorToolName } from "./connector-tool-specs";
import { datetimeTool } from "./datetime-tool";
import { memoryQueue, rememberTool } from "./remember-tool";
import { cancelScheduledTaskTool, listScheduledTasksTool, scheduleTaskTool } from "./schedule-tools";
import type { FormatLocalTime } from "../schedules";
import type { SerialQueue } from "./serial-queue";
import { splitToolName } from "./tool-names";

export type ToolBridge = Pick<
  Bridge,
  "memoryRead" | "memoryWrite" | "schedulesList" | "schedulesAdd" | "schedulesRemove" | "mcpCallTool"
>;

export interface ToolExecutorDeps {
  bridge: ToolBridge;
  now?: () => number;
  newId?: () => string;
  formatTime?: FormatLocalTime;
  /** Serializes memory updates; the window's shared queue unless a test gives its own. */
  memoryQueue?: SerialQueue;
  /** Images a connector tool returned, for the chat to show beside the call made with `args`. */
  onImages?(args: Record<string, unknown>, images: ToolImage[]): void;
}

/** Runs built-in tools and the given connector tools by name. */
export function makeToolExecutor(connectorTools: readonly McpToolDescription[], deps: ToolExecutorDeps): ToolExecutor {
  const known = new Set(connectorTools.filter((t) => t.name).map(connectorToolName));
  const now = deps.now ?? Date.now;
  const scheduleDeps = {
    bridge: deps.bridge,
    now,
    newId: deps.newId ?? (() => crypto.randomUUID()),
    formatTime: deps.formatTime,
  };
  return async (name, given) => {
    // The very object the caller passed, so that what is noted about this call is found by it.
    const args: Record<string, unknown> = given ?? {};
    switch (name) {
      case "calculate":
        return calculateTool(argText(args.expression));
      case "get_datetime": {
        const zone = argText(args.timezone);
        return datetimeTool(new Date(now()), zone === "" ? undefined : zone);
      }
      case "remember":
        return rememberTool(deps.bridge, argText(args.fact).trim(), deps.memoryQueue ?? memoryQueue);
      case "schedule_task":
        return scheduleTaskTool(args, scheduleDeps);
      case "list_scheduled_tasks":
        return listScheduledTasksTool(scheduleDeps);
      case "cancel_scheduled_task":
        return cancelScheduledTaskTool(args, scheduleDeps);
    }
    const parts = splitToolName(name);
    if (parts && known.has(name)) {
      const output = await deps.bridge.mcpCallTool(parts.connector, parts.tool, args);
      if (typeof output === "string") return output;
      if (output.images.length === 0) return output.text;
      // The images go to the chat, and to the model when its client can send them.
      deps.onImages?.(args, output.images);
      return output;
    }
    throw new Error(`unknown tool: ${name}`);
  };
}
