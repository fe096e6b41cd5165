// The page's only way to the back end. App code takes a Bridge (from useBridge or a parameter)
// so tests can hand it the FakeBridge instead of the real one.
import { createBridge, type Bridge } from "./bridge";
import { WebKitTransport } from "./webkit-transport";

export type { AgentsApi, Bridge, ConnectorsApi, OrgApi } from "./bridge";
export { createBridge } from "./bridge";
export type { CommandArgs, CommandMap, CommandName, CommandResult } from "./commands";
export { COMMAND_NAMES } from "./commands";
export { BridgeError, errorText, type Transport } from "./transport";
export type * from "./types";

/** The real bridge to the back end of this window. */
export const bridge: Bridge = createBridge(new WebKitTransport());
export const agentsApi = bridge.agentsApi;
export const orgApi = bridge.orgApi;
export const connectorsApi = bridge.connectorsApi;
