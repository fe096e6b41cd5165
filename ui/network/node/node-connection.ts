import { nodeAddress, nodeSignedText } from "./node-address";
import { serveJob } from "./node-job";
import { INVALID_JOB, readNodeMessage } from "./node-message";
import type { NodeAnswer, NodeDeps, NodeSocket, SocketEvents } from "./node-types";

export const RECONNECT_MS = 5000;
export const UNREGISTERED_WAIT_MS = 10000;
/** A connection not open by then is given up, so a stalled handshake cannot stop the node. */
export const HANDSHAKE_DEADLINE_MS = 30000;

/**
 * Keeps the node connection to the control plane for as long as the app runs: waits for the
 * device to be registered, opens a freshly signed connection, serves jobs until it closes, and
 * opens it again after a fixed wait. Never ends.
 */
export async function startNodeConnection(deps: NodeDeps): Promise<never> {
  for (;;) await deps.sleep(await connectOnce(deps));
}

/** One connection from start to close; answers how long to wait before the next attempt. */
export async function connectOnce(deps: NodeDeps): Promise<number> {
  let address: string;
  try {
    const device = await deps.bridge.getDeviceInfo();
    if (!device.registered || device.deviceId === "") return UNREGISTERED_WAIT_MS;
    const base = await deps.bridge.controlPlaneUrl();
    const timestamp = deps.now();
    const signature = await deps.bridge.signMessage(nodeSignedText(device.deviceId, timestamp));
    address = nodeAddress(base, device.deviceId, timestamp, signature);
  } catch {
    return RECONNECT_MS;
  }
  return new Promise((resolve) => {
    // Closing stops the engine requests of jobs whose answers can no longer be delivered. Each job
    // has its own controller, so a long-lived connection gathers nothing per finished job.
    const running = new Set<AbortController>();
    let socket: NodeSocket | undefined;
    let opened = false;
    let closed = false;
    const send = (answer: NodeAnswer) => {
      if (socket?.open) socket.send(JSON.stringify(answer));
    };
    const events: SocketEvents = {
      opened() {
        opened = true;
      },
      message(data) {
        const message = readNodeMessage(data);
        if (message === null) return;
        if (message.kind === "invalid") return send({ type: "error", jobId: message.jobId, message: INVALID_JOB });
        const stop = new AbortController();
        running.add(stop);
        void serveJob(message.job, deps, send, stop.signal)
          .catch(() => undefined)
          .finally(() => running.delete(stop));
      },
      closed: finish,
    };
    function finish() {
      if (closed) return;
      closed = true;
      for (const stop of running) stop.abort();
      resolve(RECONNECT_MS);
    }
    try {
      socket = deps.openSocket(address, events);
    } catch {
      return resolve(RECONNECT_MS);
    }
    void deps.sleep(HANDSHAKE_DEADLINE_MS).then(() => {
      if (opened || closed) return;
      socket?.close();
      finish();
    });
  });
}
