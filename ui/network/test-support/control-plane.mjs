// Serves the control plane's user-interface routes on a loopback port for tests, with a device
// registry the test fills in (the server's own registration lives beside the routes).
import http from "node:http";
import { uiRoutes, uiState } from "../../../tests/stand-ins/control-plane/ui-routes.mjs";

export async function startControlPlane() {
  const state = { devices: new Map() };
  const routes = uiRoutes(state);
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const text = Buffer.concat(chunks).toString("utf8");
    const url = new URL(req.url, "http://stand-in");
    if (req.method === "OPTIONS") {
      res.writeHead(204, { "access-control-allow-origin": "*", "access-control-allow-headers": "*" }).end();
      return;
    }
    let body = null;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      res.writeHead(400).end();
      return;
    }
    for (const route of routes) {
      const match = route.method === req.method ? route.path.exec(url.pathname) : null;
      if (match) return route.handle(req, res, { body, url, match });
    }
    res.writeHead(404, { "content-type": "application/json" }).end('{"error":"not found"}');
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    ui: uiState(state),
    register: (deviceId, publicKey) => state.devices.set(deviceId, { publicKey }),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}
