import type { Bridge } from "../../bridge";
import { startNodeConnection } from "./node-connection";
import { watchEngineStatus } from "./node-engine-status";
import { openWebSocket } from "./node-web-socket";

/** Starts the node connection with the page's own WebSocket, fetch and clock. */
export function startNetworkNode(bridge: Bridge): void {
  void startNodeConnection({
    bridge,
    engineStatus: watchEngineStatus(bridge),
    fetch: (input, init) => fetch(input, init),
    openSocket: (url, events) => openWebSocket(url, events),
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  });
}
