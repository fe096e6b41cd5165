// The page's only way to the back end. App code takes a Bridge as a parameter so tests can hand it
// the FakeBridge (test-support/fake-bridge) instead of the real one; only the page's entry makes
// the real one.
import { createBridge, type Bridge } from "./bridge";
import { WebKitTransport } from "./webkit-transport";

export { BEFORE_EXIT_EVENT } from "./before-exit";
export type { AgentsApi, Bridge } from "./bridge";
export type { CommandName } from "./commands";
export { errorText } from "./error-text";
export type {
  Agent,
  AgentsFile,
  ContributionSettings,
  DeviceInfo,
  EngineState,
  EngineStatus,
  HostState,
  McpServerEntry,
  McpTestResult,
  McpToolAnnotations,
  McpToolOutput,
  ToolImage,
  McpToolDescription,
  Org,
  ProviderAccount,
  ProviderAuthType,
  Schedule,
  TelegramConfigView,
  Usage,
} from "./types";

/** The real bridge to the back end of this window. */
export function connectBridge(): Bridge {
  const bridge = createBridge(new WebKitTransport());
  // A page driven over WebDriver (end-to-end tests) gets the bridge by name. It grants nothing the
  // page does not already have through the message handler.
  if (typeof navigator !== "undefined" && navigator.webdriver) {
    (globalThis as { __tolvaBridge?: Bridge }).__tolvaBridge = bridge;
  }
  return bridge;
}
