import type { ToolExecutor, ToolSpec } from "../../conversation/clients";
import { builtinToolSpecs, makeToolExecutor, type ToolExecutorDeps } from "../tools";

/** The only tools a Telegram turn offers; they change nothing on this Mac. */
export const TELEGRAM_TOOL_NAMES: readonly string[] = ["calculate", "get_datetime"];

export const telegramToolSpecs: readonly ToolSpec[] = builtinToolSpecs.filter((spec) =>
  TELEGRAM_TOOL_NAMES.includes(spec.function.name),
);

/** Runs the two Telegram tools through the ordinary executor, without approval; refuses every other name. */
export function telegramToolExecutor(deps: ToolExecutorDeps): ToolExecutor {
  const ordinary = makeToolExecutor([], deps);
  return async (name, args) => {
    if (!TELEGRAM_TOOL_NAMES.includes(name)) throw new Error(`tool not available via Telegram: ${name}`);
    return ordinary(name, args);
  };
}
