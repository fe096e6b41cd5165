// The page's only way to the back end. App code takes a Bridge (from useBridge or a parameter)
// so tests can hand it the FakeBridge instead of the real one.
import { createBridge, type Bridge } from "./bridge";
import { WebKitTransport } from "./webkit-transport";

export type { AgentsApi, Bridge, ConnectorsApi, OrgApi } from "./bridge";
export { createBridge } from "./bridge";
export type { CommandArgs, CommandMap, CommandName, CommandResult } from "./commands";
export { COMMAND_NAMES } from "./commands";
export { BEFORE_EXIT_EVENT } from "./before-exit";
export { BridgeError, errorText, type Transport } from "./transport";
export type * from "./types";

/** The real bridge to the back end of this window. */
export const bridge: Bridge = createBridge(new WebKitTransport());
export const agentsApi = bridge.agentsApi;
export const orgApi = bridge.orgApi;
export const connectorsApi = bridge.connectorsApi;

// A page driven over WebDriver (end-to-end tests) gets the bridge by name. It grants nothing the
// page does not already have through the message handler.
if (typeof navigator !== "undefined" && navigator.webdriver) {
  (globalThis as { __tolvaBridge?: Bridge }).__tolvaBridge = bridge;
}
