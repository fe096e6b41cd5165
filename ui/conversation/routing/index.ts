// Classifying a prompt and choosing where it runs.
export { classifyPrompt, isSensitive } from "./classify-prompt";
export { LOCAL_ROUTE, type MessageRoute, providerRoute, routeBadgeText } from "./message-route";
export { pickProviderAccount } from "./pick-provider-account";
export { routingStatusLine } from "./routing-status-line";
