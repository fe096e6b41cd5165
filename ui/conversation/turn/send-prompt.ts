import {
  confirmEngine,
  engineAuthHeaders,
  accountCredential,
  type PolicyFields,
  streamAnthropic,
  streamChat,
  streamOpenAiAccount,
  type ChatEvent,
  type ToolExecutor,
  type ToolSpec,
  type WireMessage,
} from "../clients";
import { type Bridge, errorText, type EngineStatus, type ProviderAccount, type Schedule } from "../../bridge";
import { AnswerAccumulator, type AnswerParts } from "./answer-accumulator";
import { buildSystemPrompt, currentPromptSetting, type PromptSetting } from "./build-system-prompt";
import type { Activity, ChatMessage, ToolStep } from "../store";
import {
  classifyPrompt,
  isSensitive,
  LOCAL_ROUTE,
  providerRoute,
  type MessageRoute,
  pickProviderAccount,
} from "../routing";
import { closeOpenSteps } from "./close-open-steps";
import { trimMemory } from "./trim-memory";

export const HISTORY_MESSAGES = 12;
export const TOOL_HINT =
  "\n\nYou can remember lasting facts with the remember tool, and schedule future or recurring work with schedule_task.";
export const MEMORY_HEADING = "Things you remember about this user:";

/** What the approval step may do to the turn's assistant message. */
export interface TurnStepHooks {
  addStep(step: ToolStep): void;
  updateStep(id: string, change: Partial<ToolStep>): void;
  setActivity(activity: Activity | null): void;
}

/** The open conversation, as the turn sees it; updates go by message id. */
export interface TurnConversation {
  readonly messages: ChatMessage[];
  ensureActive(): string;
  setMessages(update: (previous: ChatMessage[]) => ChatMessage[]): void;
  updateMessage(id: string, change: (message: ChatMessage) => ChatMessage): void;
}

export interface TurnContext {
  engineStatus: EngineStatus | null;
  accounts: readonly ProviderAccount[];
  policy: PolicyFields | null;
  conversation: TurnConversation;
  bridge: Pick<Bridge, "memoryRead" | "schedulesList" | "engineStatus">;
  /** The tools offered, already narrowed to the active agent. */
  tools: readonly ToolSpec[];
  /** Runs a tool by name (built-in or connector). */
  executor: ToolExecutor;
  /** Wraps the executor with the user's approval, recording steps through the hooks. */
  withApproval(executor: ToolExecutor, hooks: TurnStepHooks): ToolExecutor;
  /** The active agent's persona addition; empty for the default assistant. */
  personaSuffix: string;
  setBusy(busy: boolean): void;
  setActivity(activity: Activity | null): void;
  /** Receives the schedule list read again at the end of the turn. */
  onSchedules?(schedules: Schedule[]): void;
  now?: () => number;
  newId?: () => string;
  promptSetting?: () => PromptSetting;
  apiBases?: { openai?: string; anthropic?: string };
  warn?: (message: string, error: unknown) => void;
}

/** Runs one turn in the open conversation; resolves when the turn is over. */
export async function sendPrompt(context: TurnContext, text: string): Promise<void> {
  const status = context.engineStatus;
  if (status?.state !== "ready" || !status.baseUrl) return;
  const baseUrl = status.baseUrl;
  const now = context.now ?? Date.now;
  const newId = context.newId ?? (() => crypto.randomUUID());
  const { conversation } = context;

  conversation.ensureActive();
  const shownBefore = conversation.messages;
  const userMessage: ChatMessage = { id: newId(), role: "user", content: text };
  const answerId = newId();
  conversation.setMessages((messages) => [
    ...messages,
    userMessage,
    { id: answerId, role: "assistant", content: "", pending: true },
  ]);
  const updateAnswer = (change: (message: ChatMessage) => ChatMessage) => conversation.updateMessage(answerId, change);

  let activity: Activity | null = { activity: "thinking" };
  const setActivity = (next: Activity | null) => {
    activity = next;
    context.setActivity(next);
  };
  context.setBusy(true);
  setActivity(activity);

  try {
    const history: WireMessage[] = [...shownBefore, userMessage]
      .slice(-HISTORY_MESSAGES)
      .map(({ role, content }) => ({ role, content }));
    const execute = context.withApproval(context.executor, {
      addStep: (step) => updateAnswer((m) => ({ ...m, steps: [...(m.steps ?? []), step] })),
      updateStep: (id, change) =>
        updateAnswer((m) => ({ ...m, steps: (m.steps ?? []).map((s) => (s.id === id ? { ...s, ...change } : s)) })),
      setActivity,
    });

    const additions = TOOL_HINT + context.personaSuffix + (await memoryBlock(context.bridge));
    const setting = (context.promptSetting ?? currentPromptSetting)();
    const toolsAvailable = context.tools.length > 0;
    const localSystem = buildSystemPrompt({ toolsAvailable, remoteExecution: false }, setting) + additions;
    const remoteSystem = buildSystemPrompt({ toolsAvailable, remoteExecution: true }, setting) + additions;

    const accumulator = new AnswerAccumulator(now);
    const showParts = (parts: AnswerParts | null) => {
      if (parts === null) return;
      updateAnswer((m) => withAnswer(m, parts));
      if (parts.content !== "" && activity?.activity === "thinking") setActivity({ activity: "writing" });
    };
    const showPiece = (piece: string) => showParts(accumulator.add(piece));
    const showEvents = async (events: AsyncIterable<ChatEvent>) => {
      for await (const event of events) {
        if (event.type === "text") showPiece(event.delta);
        else if (event.type === "reasoning") showParts(accumulator.addReasoning(event.delta));
        else showParts(accumulator.endReasoning());
      }
    };

    let route: MessageRoute | null = null;
    // The history goes along with the prompt, so an earlier sensitive message keeps the turn on this Mac too.
    const account = history.some((m) => m.content !== null && isSensitive(m.content))
      ? null
      : pickProviderAccount(context.accounts, classifyPrompt(text), context.policy);
    const credential = account ? accountCredential(account) : null;
    if (account && credential) {
      const remote: WireMessage[] = [{ role: "system", content: remoteSystem }, ...history];
      try {
        if (account.provider === "anthropic") {
          await streamAnthropic(credential, remote, showPiece, context.apiBases?.anthropic);
        } else {
          await showEvents(streamOpenAiAccount(credential, remote, context.tools, execute, context.apiBases?.openai));
        }
        route = providerRoute(account);
      } catch (error) {
        (context.warn ?? console.warn)("provider request failed", error);
        // The partial answer goes; steps that already ran stay, as their effects do.
        accumulator.restart();
        updateAnswer((m) => withAnswer(m, { content: "", reasoning: "", reasoningMs: undefined }));
        setActivity({ activity: "thinking" });
      }
    }
    if (!route) {
      const local: WireMessage[] = [{ role: "system", content: `${localSystem} /no_think` }, ...history];
      await showEvents(
        streamChat(baseUrl, local, context.tools, execute, {
          headers: engineAuthHeaders(status),
          beforeRequest: confirmEngine(() => context.bridge.engineStatus(), status),
        }),
      );
      route = LOCAL_ROUTE;
    }
    const finalRoute = route;
    updateAnswer((m) => ({ ...m, pending: false, route: finalRoute }));
  } catch (error) {
    updateAnswer((m) => ({
      ...withAnswer(m, { content: `Something went wrong: ${errorText(error)}`, reasoning: "", reasoningMs: undefined }),
      pending: false,
    }));
  } finally {
    context.setBusy(false);
    setActivity(null);
    updateAnswer((m) => (m.steps ? { ...m, steps: closeOpenSteps(m.steps) } : m));
    await refreshSchedules(context);
  }
}

function withAnswer(message: ChatMessage, parts: AnswerParts): ChatMessage {
  const next: ChatMessage = { ...message, content: parts.content, reasoning: parts.reasoning };
  if (parts.reasoningMs === undefined) delete next.reasoningMs;
  else next.reasoningMs = parts.reasoningMs;
  return next;
}

async function memoryBlock(bridge: Pick<Bridge, "memoryRead">): Promise<string> {
  let memory = "";
  try {
    memory = await bridge.memoryRead();
  } catch {
    // An unreadable memory counts as empty.
  }
  if (memory.trim() === "") return "";
  return `\n\n${MEMORY_HEADING}\n${trimMemory(memory)}`;
}

async function refreshSchedules(context: TurnContext): Promise<void> {
  try {
    const schedules = await context.bridge.schedulesList();
    context.onSchedules?.(schedules);
  } catch {
    // The list shown keeps its last value.
  }
}
