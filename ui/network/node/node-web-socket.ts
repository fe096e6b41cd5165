import type { NodeSocket, SocketEvents } from "./node-types";

const OPEN = 1;

/** Opens a browser WebSocket for the node connection; an error closes it. */
export function openWebSocket(
  url: string,
  events: SocketEvents,
  make: (url: string) => WebSocket = (u) => new WebSocket(u),
): NodeSocket {
  const socket = make(url);
  socket.onopen = () => events.opened();
  socket.onmessage = (event) => events.message(event.data);
  socket.onerror = () => socket.close();
  socket.onclose = () => {
    socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
    events.closed();
  };
  return {
    get open() {
      return socket.readyState === OPEN;
    },
    send: (data) => socket.send(data),
    close: () => socket.close(),
  };
}
