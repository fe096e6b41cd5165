// Stand-in for the Telegram Bot API: "/bot{token}/getUpdates" with long polling and offsets, and
// "/bot{token}/sendMessage", answering with the real service's status codes, bodies and update
// shapes. Listens on loopback only and sends CORS headers, as the page calls it from a web view.
//
//   node server.mjs [--port N] [--token T]      prints "listening http://127.0.0.1:N" once ready
//
// Test hooks (not part of the real service):
//   POST /_test/updates  {"update": {...}} queues an update as given (update_id is assigned), or
//                        {"chatId": n, "text": "...", "fromId": n} queues a text message from that
//                        chat (and, in a group, from that member)
//   GET  /_test/state    open long polls, queued updates, sent messages and recorded requests
//   GET  /_test/wait?sent=N&polls=N   answers the state once at least N messages were sent and
//                        N long polls are open, so a test can wait without polling
//   POST /_test/fail     {"method": "getUpdates", "status": 500|429|401|..., "retryAfter": s,
//                        "times": n} answers the next n calls of that method with that error;
//                        "status": "drop" cuts the connection instead
//   POST /_test/reset    forgets updates, sent messages, requests and forced errors
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';
import { BOT_USER, chatIdIn, chatOf, updates } from './updates.mjs';

export { chatOf, updates };

export const DEFAULT_TOKEN = '7000000001:AAH-stand-in_token-abcdefghijklmnopq';
export const MAX_MESSAGE_LENGTH = 4096;
export const CONFLICT =
  'Conflict: terminated by other getUpdates request; make sure that only one bot instance is running';

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, OPTIONS',
  'access-control-allow-headers': 'origin, content-type, accept',
};


// The actions sendChatAction takes, as the real service lists them.
const CHAT_ACTIONS = new Set([
  'typing',
  'upload_photo',
  'record_video',
  'upload_video',
  'record_voice',
  'upload_voice',
  'upload_document',
  'choose_sticker',
  'find_location',
  'record_video_note',
  'upload_video_note',
]);

function send(res, status, value) {
  if (res.writableEnded || res.destroyed) return;
  res.writeHead(status, { ...CORS, 'content-type': 'application/json' });
  res.end(JSON.stringify(value));
}

function failure(errorCode, description, parameters) {
  const body = { ok: false, error_code: errorCode, description };
  if (parameters) body.parameters = parameters;
  return body;
}

const ERROR_DESCRIPTIONS = {
  400: 'Bad Request',
  401: 'Unauthorized',
  403: 'Forbidden: bot was blocked by the user',
  404: 'Not Found',
  409: CONFLICT,
  500: 'Internal Server Error',
  502: 'Bad Gateway',
};

function forcedError(status, retryAfter) {
  if (status === 429) {
    const wait = retryAfter ?? 5;
    return failure(429, `Too Many Requests: retry after ${wait}`, { retry_after: wait });
  }
  return failure(status, ERROR_DESCRIPTIONS[status] ?? 'Internal Server Error');
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

// The Bot API takes parameters from the query string, a JSON body or a form body alike.
function parameters(url, contentType, text) {
  const params = Object.fromEntries(url.searchParams);
  const type = (contentType ?? '').split(';')[0].trim().toLowerCase();
  if (text === '') return { params };
  if (type === 'application/json') {
    let body;
    try {
      body = JSON.parse(text);
    } catch {
      return { error: failure(400, "Bad Request: can't parse JSON object") };
    }
    if (typeof body !== 'object' || body === null || Array.isArray(body)) {
      return { error: failure(400, "Bad Request: can't parse JSON object") };
    }
    return { params: { ...params, ...body } };
  }
  if (type === 'application/x-www-form-urlencoded') {
    return { params: { ...params, ...Object.fromEntries(new URLSearchParams(text)) } };
  }
  return { params };
}

function integerParam(value) {
  if (value === undefined || value === null || value === '') return undefined;
  const n = typeof value === 'number' ? value : Number(String(value).trim());
  return Number.isInteger(n) ? n : NaN;
}

// A lone surrogate cannot be encoded as UTF-8; the real service refuses such a text.
function hasLoneSurrogate(text) {
  return /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);
}

/**
 * Starts the stand-in. Options: port (0 picks one), host, token (the one bot token accepted),
 * firstUpdateId, pollSecondMs (how long one second of a long poll's timeout lasts; tests shorten
 * it). Resolves to the hooks described below.
 */
export async function startTelegramBotApi({
  port = 0,
  host = '127.0.0.1',
  token = DEFAULT_TOKEN,
  firstUpdateId = 800000001,
  pollSecondMs = 1000,
} = {}) {
  const state = {
    nextUpdateId: firstUpdateId,
    nextMessageId: 1,
    queue: [],
    knownChats: new Set(),
    sent: [],
    actions: [],
    requests: [],
    forced: [],
    poll: null,
    listeners: new Set(),
  };

  const changed = () => {
    for (const listener of [...state.listeners]) listener();
  };

  const snapshot = () => ({
    openPolls: state.poll ? 1 : 0,
    queued: state.queue.map((u) => u.update_id),
    sent: state.sent,
    requests: state.requests.length,
  });

  /** Resolves once `check()` holds, re-checked after every change of the stand-in's state. */
  const waitFor = (check) =>
    new Promise((resolve) => {
      const test = () => {
        const value = check();
        if (!value) return;
        state.listeners.delete(test);
        resolve(value);
      };
      state.listeners.add(test);
      test();
    });

  const queueUpdate = (body) => {
    const update = { update_id: state.nextUpdateId++, ...body };
    const chatId = chatIdIn(update);
    if (chatId !== undefined) state.knownChats.add(chatId);
    state.queue.push(update);
    if (state.poll) state.poll.wake();
    changed();
    return update.update_id;
  };

  const takeForced = (method) => {
    const at = state.forced.findIndex((f) => f.method.toLowerCase() === method.toLowerCase());
    if (at === -1) return null;
    const forced = state.forced[at];
    forced.times -= 1;
    if (forced.times <= 0) state.forced.splice(at, 1);
    return forced;
  };

  const getUpdates = (req, res, params) => {
    const offset = integerParam(params.offset);
    const limit = integerParam(params.limit);
    const timeout = integerParam(params.timeout);
    if (Number.isNaN(offset) || Number.isNaN(limit) || Number.isNaN(timeout)) {
      return send(res, 400, failure(400, 'Bad Request: invalid parameter'));
    }
    if (state.poll) return send(res, 409, failure(409, CONFLICT));
    // An offset confirms every earlier update; a negative one keeps only the last -offset.
    if (offset !== undefined && offset > 0) state.queue = state.queue.filter((u) => u.update_id >= offset);
    else if (offset !== undefined && offset < 0) state.queue = state.queue.slice(offset);
    const count = Math.min(Math.max(limit ?? 100, 1), 100);
    const answer = () => send(res, 200, { ok: true, result: state.queue.slice(0, count) });

    if (state.queue.length > 0 || !timeout || timeout <= 0) return answer();

    const poll = {
      wake: () => finish(),
      timer: setTimeout(() => finish(), Math.min(timeout, 50) * pollSecondMs),
    };
    const finish = () => {
      if (state.poll !== poll) return;
      clearTimeout(poll.timer);
      state.poll = null;
      answer();
      changed();
    };
    state.poll = poll;
    // A client that goes away ends its long poll, so its next request is not a conflict.
    res.on('close', () => {
      if (state.poll !== poll) return;
      clearTimeout(poll.timer);
      state.poll = null;
      changed();
    });
    changed();
  };

  const sendMessage = (res, params) => {
    const rawChat = params.chat_id;
    if (rawChat === undefined || rawChat === null || rawChat === '') {
      return send(res, 400, failure(400, 'Bad Request: chat_id is empty'));
    }
    const text = params.text === undefined || params.text === null ? '' : String(params.text);
    if (text.trim() === '') return send(res, 400, failure(400, 'Bad Request: message text is empty'));
    if (hasLoneSurrogate(text)) return send(res, 400, failure(400, 'Bad Request: strings must be encoded in UTF-8'));
    if (text.trim().length > MAX_MESSAGE_LENGTH) {
      return send(res, 400, failure(400, 'Bad Request: message is too long'));
    }
    const chatId = integerParam(rawChat);
    if (chatId === undefined || Number.isNaN(chatId) || !state.knownChats.has(chatId)) {
      return send(res, 400, failure(400, 'Bad Request: chat not found'));
    }
    const message = {
      message_id: state.nextMessageId++,
      from: BOT_USER,
      chat: chatOf(chatId),
      date: 1767225600 + state.sent.length,
      text: text.trim(),
    };
    state.sent.push({ chatId, text });
    send(res, 200, { ok: true, result: message });
    changed();
  };

  const sendChatAction = (res, params) => {
    const chatId = integerParam(params.chat_id);
    if (chatId === undefined || Number.isNaN(chatId)) return send(res, 400, failure(400, 'Bad Request: chat_id is empty'));
    const action = params.action === undefined ? '' : String(params.action);
    if (!CHAT_ACTIONS.has(action)) return send(res, 400, failure(400, 'Bad Request: wrong parameter action in request'));
    if (!state.knownChats.has(chatId)) return send(res, 400, failure(400, 'Bad Request: chat not found'));
    state.actions.push({ chatId, action });
    send(res, 200, { ok: true, result: true });
    changed();
  };

  const testHook = async (req, res, url, text) => {
    let body = {};
    try {
      body = text ? JSON.parse(text) : {};
    } catch {
      return send(res, 400, { error: 'body is not JSON' });
    }
    const path = url.pathname;
    if (req.method === 'POST' && path === '/_test/updates') {
      const fromId = body.fromId === undefined ? undefined : Number(body.fromId);
      const update = body.update ?? updates.text(Number(body.chatId), String(body.text ?? ''), 1, fromId);
      return send(res, 200, { update_id: queueUpdate(update) });
    }
    if (req.method === 'GET' && path === '/_test/state') return send(res, 200, snapshot());
    if (req.method === 'GET' && path === '/_test/wait') {
      const sent = Number(url.searchParams.get('sent') ?? 0);
      const polls = Number(url.searchParams.get('polls') ?? 0);
      await waitFor(() => state.sent.length >= sent && (state.poll ? 1 : 0) >= polls);
      return send(res, 200, snapshot());
    }
    if (req.method === 'POST' && path === '/_test/fail') {
      hooks.failNext(String(body.method ?? 'getUpdates'), body);
      return send(res, 200, {});
    }
    if (req.method === 'POST' && path === '/_test/reset') {
      hooks.reset();
      return send(res, 200, {});
    }
    return send(res, 404, { error: 'no such test hook' });
  };

  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://stand-in');
      if (req.method === 'OPTIONS') {
        res.writeHead(204, CORS);
        return res.end();
      }
      const text = await readBody(req);
      if (url.pathname.startsWith('/_test/')) return await testHook(req, res, url, text);

      const route = /^\/bot([^/]*)\/([A-Za-z]+)$/.exec(url.pathname);
      const botToken = route ? decodeURIComponent(route[1]) : null;
      const method = route ? route[2] : null;
      state.requests.push({
        httpMethod: req.method,
        path: url.pathname,
        method,
        token: botToken,
        query: Object.fromEntries(url.searchParams),
        contentType: req.headers['content-type'],
        body: text,
      });
      changed();
      if (!route || (req.method !== 'GET' && req.method !== 'POST')) return send(res, 404, failure(404, 'Not Found'));
      if (botToken !== token) return send(res, 401, failure(401, 'Unauthorized'));

      const known = ['getupdates', 'sendmessage', 'sendchataction'];
      if (!known.includes(method.toLowerCase())) return send(res, 404, failure(404, 'Not Found: method not found'));
      const forced = takeForced(method);
      if (forced?.status === 'drop') return req.socket.destroy();
      if (forced) return send(res, forced.status, forcedError(forced.status, forced.retryAfter));

      const parsed = parameters(url, req.headers['content-type'], text);
      if (parsed.error) return send(res, 400, parsed.error);
      if (method.toLowerCase() === 'getupdates') return getUpdates(req, res, parsed.params);
      if (method.toLowerCase() === 'sendchataction') return sendChatAction(res, parsed.params);
      return sendMessage(res, parsed.params);
    } catch (error) {
      send(res, 500, failure(500, `Internal Server Error: ${error}`));
    }
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const url = `http://${host}:${server.address().port}`;

  const hooks = {
    url,
    token,
    /** Queues an update body (see `updates`); answers its update_id. */
    addUpdate: (body) => queueUpdate(body),
    /** Queues a text message from a chat; answers its update_id. */
    sendText: (chatId, text) => queueUpdate(updates.text(chatId, text, state.nextMessageId++)),
    /** Queues a text message from one member of a chat; answers its update_id. */
    sendTextFrom: (chatId, fromId, text) => queueUpdate(updates.text(chatId, text, state.nextMessageId++, fromId)),
    /** A chat the bot may write to without it having written first. */
    knowChat: (chatId) => state.knownChats.add(chatId),
    /** Every successful sendMessage, in order: { chatId, text }. */
    sent: state.sent,
    /** Every successful sendChatAction, in order: { chatId, action }. */
    actions: state.actions,
    /** Every Bot API request (not the test hooks), in order. */
    requests: state.requests,
    /** Update ids still held, not yet confirmed by an offset. */
    queued: () => state.queue.map((u) => u.update_id),
    openPolls: () => (state.poll ? 1 : 0),
    /** Answers the next `times` calls of `method` with `status` (a number, or "drop"). */
    failNext: (method, { status = 500, retryAfter, times = 1 } = {}) => {
      state.forced.push({ method, status, retryAfter, times });
    },
    waitFor,
    waitForSent: (count) => waitFor(() => (state.sent.length >= count ? state.sent.slice(0, count) : null)),
    waitForPoll: () => waitFor(() => state.poll !== null),
    /** Resolves once `count` Bot API requests have arrived. */
    waitForRequests: (count) => waitFor(() => (state.requests.length >= count ? state.requests.slice(0, count) : null)),
    reset: () => {
      state.queue = [];
      state.sent.length = 0;
      state.actions.length = 0;
      state.requests.length = 0;
      state.forced = [];
      changed();
    },
    close: () =>
      new Promise((resolve) => {
        if (state.poll) clearTimeout(state.poll.timer);
        state.poll = null;
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
  return hooks;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const arg = (name) => {
    const at = process.argv.indexOf(name);
    return at === -1 ? undefined : process.argv[at + 1];
  };
  const api = await startTelegramBotApi({ port: Number(arg('--port') ?? 0), token: arg('--token') ?? DEFAULT_TOKEN });
  process.stdout.write(`listening ${api.url}\n`);
  const stop = () => api.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
