// The control plane's node WebSocket at /v1/node/ws, as a careful service runs it: the query's
// signature over "tolva-node-ws|{deviceId}|{ts}" is checked against the registered public key, a
// timestamp more than 5 minutes away from the server's clock is refused (so a replayed address
// fails), and an unknown device's socket is closed at once.
//
// Test hooks (not part of the real service), under /_test/node/:
//   GET  connections             every connection attempt: { deviceId, ts, sig, outcome, at }
//   GET  wait?accepted=N         answers the attempts once N connections have been accepted
//   POST dispatch                {"job": {...}, "deviceId"?: id} sends a job (type "job" and a
//                                jobId are filled in when missing) to the device's open socket, or
//                                the newest one; {"raw": "text"} sends the text as it is.
//                                Answers {"jobId"}, or 409 when no node is connected.
//   GET  answers?jobId=X         every answer of the job in arrival order, once "done" or "error"
//                                has arrived (add &wait=0 to answer at once)
//   POST drop                    {"deviceId"?: id} cuts the device's socket (or every socket)
//                                without a closing handshake, as a lost network would
import { randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';
import { verify } from './signatures.mjs';

export const NODE_PATH = '/v1/node/ws';
export const MAX_SKEW_MS = 5 * 60 * 1000;
// Answers are small; a node sending more than this in one message is cut off.
const MAX_ANSWER_BYTES = 1 << 20;
const UNKNOWN_DEVICE = 4404;

// `ws` is a development dependency of the user interface; without it the socket is not offered.
function loadWs() {
  try {
    return createRequire(new URL('../../../ui/package.json', import.meta.url))('ws');
  } catch {
    return null;
  }
}

export function nodeSignedText(deviceId, ts) {
  return `tolva-node-ws|${deviceId}|${ts}`;
}

// Decides on a connection attempt from its query: "accepted", or why it is refused.
export function judgeAttempt(state, query, now) {
  const deviceId = query.get('deviceId');
  const ts = query.get('ts');
  const sig = query.get('sig');
  if (!deviceId || !ts || !sig || !/^\d{1,16}$/.test(ts)) return 'bad request';
  const device = state.devices.get(deviceId);
  if (!device) return 'unknown device';
  if (Math.abs(now - Number(ts)) > MAX_SKEW_MS) return 'stale timestamp';
  if (!verify(device.publicKey, nodeSignedText(deviceId, ts), sig)) return 'bad signature';
  return 'accepted';
}

function send(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
  res.end(JSON.stringify(body));
}

// Attaches the node socket to `server`. `now` is the server's clock.
export function attachNodeSocket({ server, state, now = Date.now }) {
  const node = {
    connections: [],
    // deviceId -> Set of open sockets, newest last in `order`
    sockets: new Map(),
    order: [],
    // jobId -> answers in arrival order
    answers: new Map(),
    // Answers that were not JSON or named no job.
    stray: [],
    // jobId -> { toNode, fromNode }: the sizes of the job's messages each way, as sent on the wire.
    wire: new Map(),
    waiters: new Set(),
  };
  state.node = node;
  const wake = () => {
    for (const check of [...node.waiters]) check();
  };
  const WebSocket = loadWs();
  const wss = WebSocket ? new WebSocket.WebSocketServer({ noServer: true, maxPayload: MAX_ANSWER_BYTES }) : null;

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname !== NODE_PATH || !wss) return socket.destroy();
    const deviceId = url.searchParams.get('deviceId');
    const outcome = judgeAttempt(state, url.searchParams, now());
    node.connections.push({
      deviceId,
      ts: url.searchParams.get('ts'),
      sig: url.searchParams.get('sig'),
      outcome,
      at: now(),
    });
    wake();
    if (outcome !== 'accepted' && outcome !== 'unknown device') {
      socket.end(`HTTP/1.1 401 Unauthorized\r\ncontent-type: text/plain\r\nconnection: close\r\n\r\n${outcome}`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      if (outcome === 'unknown device') return ws.close(UNKNOWN_DEVICE, 'unknown device');
      serve(node, deviceId, ws, wake);
    });
  });

  return {
    node,
    // Handles a /_test/node/ request; false when the path is not one of them.
    handleTest(req, res, url, body) {
      const hook = url.pathname.slice('/_test/node/'.length);
      if (hook === 'connections' && req.method === 'GET') {
        send(res, 200, node.connections);
        return true;
      }
      if (hook === 'wait' && req.method === 'GET') {
        const count = Number(url.searchParams.get('accepted') ?? 1);
        waitFor(node, res, () => node.connections.filter((c) => c.outcome === 'accepted').length >= count, () => node.connections);
        return true;
      }
      if (hook === 'dispatch' && req.method === 'POST') {
        const jobId = dispatch(node, body ?? {});
        if (jobId === null) send(res, 409, { error: 'no node connected' });
        else send(res, 200, { jobId });
        return true;
      }
      if (hook === 'answers' && req.method === 'GET') {
        const jobId = url.searchParams.get('jobId') ?? '';
        const answers = () => node.answers.get(jobId) ?? [];
        if (url.searchParams.get('wait') === '0') send(res, 200, answers());
        else waitFor(node, res, () => answers().some((a) => a.type === 'done' || a.type === 'error'), answers);
        return true;
      }
      if (hook === 'drop' && req.method === 'POST') {
        send(res, 200, { dropped: drop(node, body?.deviceId) });
        return true;
      }
      return false;
    },
    // The same hooks for a test that runs the server in its own process.
    // With `raw`, that text is sent as it is.
    dispatch: (job, deviceId, raw) => dispatch(node, { job, deviceId, raw }),
    drop: (deviceId) => drop(node, deviceId),
    answersOf: (jobId) =>
      until(node, () => {
        const answers = node.answers.get(jobId) ?? [];
        return answers.some((a) => a.type === 'done' || a.type === 'error') ? answers : null;
      }),
    /** The bytes of a job's messages each way: { toNode, fromNode }. */
    wireOf: (jobId) => node.wire.get(jobId) ?? { toNode: 0, fromNode: 0 },
    /** Resolves with the first value of `check(node)` that is not null, checked after every answer. */
    until: (check) => until(node, () => check(node)),
    accepted: (count) =>
      until(node, () => {
        const accepted = node.connections.filter((c) => c.outcome === 'accepted');
        return accepted.length >= count ? accepted : null;
      }),
    close() {
      for (const ws of node.order) ws.terminate();
      wss?.close();
    },
  };
}

function serve(node, deviceId, ws, wake) {
  if (!node.sockets.has(deviceId)) node.sockets.set(deviceId, new Set());
  node.sockets.get(deviceId).add(ws);
  node.order.push(ws);
  ws.on('message', (data, isBinary) => {
    let answer;
    try {
      answer = isBinary ? null : JSON.parse(data.toString('utf8'));
    } catch {
      answer = null;
    }
    if (!answer || typeof answer.jobId !== 'string') {
      node.stray.push(data.toString('utf8'));
      return;
    }
    if (!node.answers.has(answer.jobId)) node.answers.set(answer.jobId, []);
    node.answers.get(answer.jobId).push(answer);
    wireOf(node, answer.jobId).fromNode += data.length;
    wake();
  });
  ws.on('error', () => ws.terminate());
  ws.on('close', () => {
    node.sockets.get(deviceId)?.delete(ws);
    node.order = node.order.filter((w) => w !== ws);
  });
}

// Sends a job to a device's newest socket, or to the newest socket of any device.
export function dispatch(node, { deviceId, job, raw }) {
  const open = deviceId === undefined ? node.order : [...(node.sockets.get(deviceId) ?? [])];
  const ws = open[open.length - 1];
  if (!ws) return null;
  if (typeof raw === 'string') {
    ws.send(raw);
    return '';
  }
  const message = { type: 'job', jobId: randomUUID(), ...job };
  const text = JSON.stringify(message);
  ws.send(text);
  wireOf(node, message.jobId).toNode += Buffer.byteLength(text);
  return message.jobId;
}

function wireOf(node, jobId) {
  if (!node.wire.has(jobId)) node.wire.set(jobId, { toNode: 0, fromNode: 0 });
  return node.wire.get(jobId);
}

export function drop(node, deviceId) {
  const victims = deviceId === undefined ? [...node.order] : [...(node.sockets.get(deviceId) ?? [])];
  for (const ws of victims) ws.terminate();
  return victims.length;
}

// Resolves with the first value of `check` that is not null, checked after every event.
function until(node, check) {
  return new Promise((resolve) => {
    const test = () => {
      const value = check();
      if (value === null) return;
      node.waiters.delete(test);
      resolve(value);
    };
    node.waiters.add(test);
    test();
  });
}

// Answers `value()` once `ready()` holds, checking again after every event of the node socket.
function waitFor(node, res, ready, value) {
  const check = () => {
    if (!ready()) return false;
    node.waiters.delete(check);
    send(res, 200, value());
    return true;
  };
  if (check()) return;
  node.waiters.add(check);
  res.on('close', () => node.waiters.delete(check));
}
