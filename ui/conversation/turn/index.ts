// One turn of a conversation: the prompt, the answer stream, the steps.
export { buildSystemPrompt, currentPromptSetting, type PromptSetting } from "./build-system-prompt";
export { closeOpenSteps } from "./close-open-steps";
export { sendPrompt, type TurnContext, type TurnConversation, type TurnStepHooks } from "./send-prompt";
export { stripThinking } from "./split-thinking";
