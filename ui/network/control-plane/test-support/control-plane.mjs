// The control-plane stand-in for tests, with direct access to its device registry so a test can
// register a device under any id with its own key.
import { startControlPlane as startServer } from "../../../../tests/stand-ins/control-plane/server.mjs";
import { uiState } from "../../../../tests/stand-ins/control-plane/ui-routes.mjs";

export async function startControlPlane({ now } = {}) {
  const server = await startServer({ port: 0, now });
  return {
    url: server.url,
    ui: uiState(server.state),
    /** Every request the server received: { method, path (as sent), body }. */
    requests: server.state.requests,
    register: (deviceId, publicKey) => server.state.devices.set(deviceId, { publicKey }),
    /** The node WebSocket's record and hooks. */
    node: server.node,
    close: () => server.close(),
  };
}
