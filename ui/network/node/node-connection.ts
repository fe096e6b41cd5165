import { nodeAddress, nodeSignedText } from "./node-address";
import { serveJob, utf8Length } from "./node-job";
import { jobContext, type JobContext } from "./node-job-context";
import { INVALID_JOB, JOB_TOO_LARGE, readNodeMessage } from "./node-message";
import type { NodeDeps, NodeSocket, SocketEvents } from "./node-types";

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
  const context = jobContext(deps);
  for (;;) await deps.sleep(await connectOnce(deps, context));
}

/**
 * One connection from start to close; answers how long to wait before the next attempt. Jobs
 * share `context` with those of the other connections of the run.
 */
export async function connectOnce(deps: NodeDeps, context: JobContext = jobContext(deps)): Promise<number> {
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
    const send = (text: string) => {
      if (!socket?.open) return false;
      socket.send(text);
      return true;
    };
    const refuse = (jobId: string, message: string) => void send(JSON.stringify({ type: "error", jobId, message }));
    const events: SocketEvents = {
      opened() {
        opened = true;
      },
      message(data) {
        const message = readNodeMessage(data);
        if (message === null) return;
        if (message.kind === "invalid") return refuse(message.jobId, INVALID_JOB);
        if (message.kind === "too large") return refuse(message.jobId, JOB_TOO_LARGE);
        const stop = new AbortController();
        running.add(stop);
        // A text message is its UTF-8 bytes on the wire.
        void serveJob(message.job, utf8Length(data as string), context, send, stop.signal)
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
