// A stand-in for llama.cpp's `llama-server`: the same arguments, the same /health behaviour while
// "loading", and /v1/chat/completions streamed the way the real server streams it, from a script
// of replies.
import http from 'node:http';
import fs from 'node:fs';
import crypto from 'node:crypto';
import { dirname } from 'node:path';

const LOADING_BODY = { error: { message: 'Loading model', type: 'unavailable_error', code: 503 } };

// Options of the real server that take a value; the rest are flags. Unknown options are ignored,
// as a newer server's would be by an older stand-in.
const VALUE_OPTIONS = new Set([
  '-m', '--model', '--host', '--port', '-ngl', '--n-gpu-layers', '--gpu-layers', '-c',
  '--ctx-size', '-t', '--threads', '-np', '--parallel', '-a', '--alias', '--chat-template',
  // Stand-in only.
  '--script', '--loading-ms', '--record', '--piece-ms',
]);

export function parseArgs(argv) {
  const opts = { host: '127.0.0.1', port: 8080, model: undefined, flags: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (VALUE_OPTIONS.has(a)) {
      const v = argv[++i];
      if (v === undefined) throw new Error(`error: option ${a} needs a value`);
      if (a === '-m' || a === '--model') opts.model = v;
      else if (a === '--host') opts.host = v;
      else if (a === '--port') opts.port = Number(v);
      else if (a === '-ngl' || a === '--n-gpu-layers' || a === '--gpu-layers') opts.gpuLayers = Number(v);
      else if (a === '-c' || a === '--ctx-size') opts.contextSize = Number(v);
      else if (a === '--script') opts.scriptPath = v;
      else if (a === '--loading-ms') opts.loadingMs = Number(v);
      else if (a === '--record') opts.recordPath = v;
      else if (a === '--piece-ms') opts.pieceMs = Number(v);
      else if (a === '-np' || a === '--parallel') opts.parallel = Number(v);
    } else {
      opts.flags.push(a);
    }
  }
  return opts;
}

// A script is either an array of replies or {loadingMs, replies}. Each reply is one of
//   {content: "text"}                                  streamed as word pieces, finish "stop"
//   {toolCalls: [{name, arguments, id?}], content?}    streamed as tool-call pieces, finish "tool_calls"
//   {status: 500, body: "text"}                        an HTTP error instead of a stream
// and may carry `when`: a text the last user message must contain for the reply to be used, and
// `holdUntil` {after, path}: after its first `after` pieces the stream waits for that file to exist.
// A text or tool-call reply may carry `reasoning`: the model's thinking, sent before everything
// else either as "<think>…</think>" at the start of the content (`reasoningFormat` "think", the
// default) or as `delta.reasoning_content` pieces ("reasoning_content"), as the real server does
// with --jinja. The reply's `reasoningFormat` wins over the script's.
// Replies are used once each, in order; with none left the server echoes the last user message.
export function loadScript(path) {
  const raw = JSON.parse(fs.readFileSync(path, 'utf8'));
  return Array.isArray(raw) ? { replies: raw } : raw;
}

// Where the app launches the stand-in with the real server's fixed arguments, the script is found
// without one: the LLAMA_STAND_IN_SCRIPT variable, or "{model file}.replies.json" beside the model.
export function findScriptPath(opts, env = process.env) {
  if (opts.scriptPath) return opts.scriptPath;
  if (env.LLAMA_STAND_IN_SCRIPT) return env.LLAMA_STAND_IN_SCRIPT;
  if (opts.model && fs.existsSync(`${opts.model}.replies.json`)) return `${opts.model}.replies.json`;
  return undefined;
}

function randomId(n) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
  const bytes = crypto.randomBytes(n);
  return Array.from(bytes, (b) => alphabet[b % alphabet.length]).join('');
}

// Word pieces with their leading white space, as a tokenizer would emit them.
export function textPieces(text) {
  return text.match(/\s*\S+|\s+$/g) ?? [];
}

function argumentPieces(args) {
  const text = typeof args === 'string' ? args : JSON.stringify(args ?? {});
  const pieces = [];
  for (let i = 0; i < text.length; i += 3) pieces.push(text.slice(i, i + 3));
  return pieces.length ? pieces : [''];
}

function lastUserText(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m?.role !== 'user') continue;
    if (typeof m.content === 'string') return m.content;
    if (Array.isArray(m.content)) return m.content.map((p) => p?.text ?? '').join('');
  }
  return '';
}

export const REASONING_FORMATS = ['think', 'reasoning_content'];

// A reply's content and separate reasoning, as the real server would send them.
function replyText(reply, defaultFormat = 'think') {
  const format = reply.reasoningFormat ?? defaultFormat;
  if (!REASONING_FORMATS.includes(format)) throw new Error(`unknown reasoningFormat '${format}'`);
  const content = reply.content ?? '';
  const reasoning = typeof reply.reasoning === 'string' ? reply.reasoning : '';
  if (reasoning === '') return { content, reasoning: '' };
  if (format === 'think') return { content: `<think>\n${reasoning}\n</think>\n\n${content}`, reasoning: '' };
  return { content, reasoning };
}

// The deltas of one reply, in the order the real server sends them.
export function replyDeltas(reply, defaultFormat = 'think') {
  const deltas = [{ delta: { role: 'assistant', content: null }, finish: null }];
  const { content, reasoning } = replyText(reply, defaultFormat);
  for (const piece of textPieces(reasoning)) deltas.push({ delta: { reasoning_content: piece }, finish: null });
  for (const piece of textPieces(content)) deltas.push({ delta: { content: piece }, finish: null });
  const calls = reply.toolCalls ?? [];
  calls.forEach((call, index) => {
    const pieces = argumentPieces(call.arguments);
    deltas.push({
      delta: {
        tool_calls: [{
          index,
          id: call.id ?? randomId(32),
          type: 'function',
          function: { name: call.name, arguments: pieces[0] },
        }],
      },
      finish: null,
    });
    for (const piece of pieces.slice(1)) {
      deltas.push({ delta: { tool_calls: [{ index, function: { arguments: piece } }] }, finish: null });
    }
  });
  const finish = reply.finishReason ?? (calls.length ? 'tool_calls' : 'stop');
  deltas.push({ delta: {}, finish });
  return deltas;
}

// Runs `then` once a file exists at `file`, unless `res` closes first.
function whenFileExists(file, res, then) {
  if (fs.existsSync(file)) return then();
  const watcher = fs.watch(dirname(file), () => {
    if (!fs.existsSync(file)) return;
    watcher.close();
    then();
  });
  res.on('close', () => watcher.close());
}

const INVALID_KEY_BODY = { error: { code: 401, message: 'Invalid API Key', type: 'authentication_error' } };

// The real server takes the key as a bearer token or in X-Api-Key.
function hasKey(req, apiKey) {
  const auth = req.headers.authorization ?? '';
  const bearer = auth.startsWith('Bearer ') ? auth.slice('Bearer '.length) : undefined;
  return bearer === apiKey || req.headers['x-api-key'] === apiKey;
}

// The headers a preflight asks for are echoed back, as the real server does: a browser never
// lets "*" stand for Authorization.
function setCors(req, res) {
  res.setHeader('Access-Control-Allow-Origin', '*');
  res.setHeader('Access-Control-Allow-Methods', 'GET, POST, OPTIONS');
  res.setHeader('Access-Control-Allow-Headers', req.headers['access-control-request-headers'] ?? '*');
}

function sendJson(res, status, value) {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(JSON.stringify(value));
}

// Starts the server. Options: host, port (0 picks a free one), model, script ({replies, loadingMs,
// reasoningFormat, pieceMs, pacedPieces, stampPath, parallel} or an array), loadingMs, pieceMs, pacedPieces,
// stampPath (see the streaming below), pieceMs (a pause before each streamed piece
// after the first, as a model's generation takes; 0 streams at once), recordPath (each request
// appended as one JSON line), apiKey (when set, every endpoint but /health answers 401
// "Invalid API Key" without it), parallel (the number of slots, as "-np": chat requests answered
// at once; later ones wait; 4 when not given, as the real server's automatic choice; GET /props
// answers it as `total_slots`), contextSize (the "-c" value, answered in /props).
// Resolves to {port, baseUrl, requests, close()}; `requests` holds every chat request body.
export function startLlamaServer(options = {}) {
  const script = Array.isArray(options.script) ? { replies: options.script } : (options.script ?? {});
  const replies = (script.replies ?? []).map((r) => ({ ...r, used: false }));
  // A script that names an unknown reasoning format is refused at start, not mid-answer.
  try {
    for (const reply of replies) replyText(reply, script.reasoningFormat);
  } catch (error) {
    return Promise.reject(error);
  }
  const loadingMs = options.loadingMs ?? script.loadingMs ?? 0;
  const pieceMs = options.pieceMs ?? script.pieceMs ?? 0;
  // Only the first pacedPieces pieces wait pieceMs; the rest follow at full speed.
  const pacedPieces = options.pacedPieces ?? script.pacedPieces ?? Infinity;
  const stampPath = options.stampPath ?? script.stampPath;
  const slots = new Slots(slotCount(options.parallel ?? script.parallel));
  const model = options.model ?? 'stand-in.gguf';
  const contextSize = options.contextSize ?? 4096;
  const apiKey = options.apiKey || undefined;
  const readyAt = Date.now() + loadingMs;
  const requests = [];

  const takeReply = (body) => {
    const said = lastUserText(body);
    const reply = replies.find((r) => !r.used && (r.when === undefined || said.includes(r.when)));
    if (reply) {
      reply.used = true;
      return reply;
    }
    return { content: `You said: ${said}` };
  };

  const chunk = (id, created, delta, finish, extra) => ({
    choices: [{ finish_reason: finish, index: 0, delta }],
    created,
    id,
    model,
    system_fingerprint: 'b10361-stand-in',
    object: 'chat.completion.chunk',
    ...extra,
  });

  // Like the real server, a request beyond the free slots waits for one instead of being refused.
  const answerChat = (req, res, body) => {
    requests.push(body);
    slots.take(res, () => answerInSlot(req, res, body));
  };

  const answerInSlot = (req, res, body) => {
    if (options.recordPath) fs.appendFileSync(options.recordPath, `${JSON.stringify(body)}\n`);
    const reply = takeReply(body);
    if (reply.status) {
      res.writeHead(reply.status, { 'Content-Type': 'application/json; charset=utf-8' });
      res.end(reply.body ?? '');
      return;
    }
    const id = `chatcmpl-${randomId(32)}`;
    const created = Math.floor(Date.now() / 1000);
    const deltas = replyDeltas(reply, script.reasoningFormat);
    const timings = { prompt_n: 1, prompt_ms: 1, predicted_n: deltas.length - 2, predicted_ms: 1 };
    if (body.stream !== true) {
      const { content, reasoning } = replyText(reply, script.reasoningFormat);
      const toolCalls = (reply.toolCalls ?? []).map((c, index) => ({
        type: 'function', index, id: c.id ?? randomId(32),
        function: { name: c.name, arguments: typeof c.arguments === 'string' ? c.arguments : JSON.stringify(c.arguments ?? {}) },
      }));
      sendJson(res, 200, {
        choices: [{
          finish_reason: deltas[deltas.length - 1].finish,
          index: 0,
          message: {
            role: 'assistant', content, ...(reasoning ? { reasoning_content: reasoning } : {}),
            ...(toolCalls.length ? { tool_calls: toolCalls } : {}),
          },
        }],
        created, model, system_fingerprint: 'b10361-stand-in', object: 'chat.completion', id, timings,
      });
      return;
    }
    res.writeHead(200, {
      'Content-Type': 'text/event-stream',
      'Cache-Control': 'no-cache',
      Connection: 'keep-alive',
    });
    // With stampPath, the wall-clock time each piece was sent, as lines "<index> <ms since 1970>",
    // written when the answer ends (so that stamping costs no disk time between pieces).
    const stamps = stampPath ? [] : null;
    res.on('close', () => {
      if (stamps) fs.appendFileSync(stampPath, stamps.join(''));
    });
    const write = (i) => {
      const d = deltas[i];
      const last = i === deltas.length - 1;
      res.write(`data: ${JSON.stringify(chunk(id, created, d.delta, d.finish, last ? { timings } : {}))}\n\n`);
      stamps?.push(`${i} ${(performance.timeOrigin + performance.now()).toFixed(3)}\n`);
    };
    if (reply.holdUntil) {
      // The first `after` pieces go at once; the rest wait until the file at `path` exists, so a
      // test decides, without a clock, when an answer goes on.
      const { after, path: release } = reply.holdUntil;
      let i = 0;
      while (i < Math.min(after, deltas.length)) write(i++);
      whenFileExists(release, res, () => {
        while (i < deltas.length) write(i++);
        res.end('data: [DONE]\n\n');
      });
      return;
    }
    if (pieceMs > 0) {
      // Paced like a model generating tokens; a client that goes away stops the answer.
      let i = 0;
      let timer = null;
      res.on('close', () => clearTimeout(timer));
      const next = () => {
        write(i++);
        while (i >= pacedPieces && i < deltas.length) write(i++);
        if (i < deltas.length) timer = setTimeout(next, pieceMs);
        else res.end('data: [DONE]\n\n');
      };
      next();
      return;
    }
    deltas.forEach((_, i) => write(i));
    res.end('data: [DONE]\n\n');
  };

  const server = http.createServer((req, res) => {
    setCors(req, res);
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }
    const path = new URL(req.url, 'http://stand-in').pathname;
    // Like the real server, every endpoint answers 503 until the model is loaded.
    if (Date.now() < readyAt) {
      sendJson(res, 503, LOADING_BODY);
      req.resume();
      return;
    }
    if (path === '/health' && req.method === 'GET') {
      sendJson(res, 200, { status: 'ok' });
      return;
    }
    // With a key set, like the real server, everything but /health needs it.
    if (apiKey !== undefined && !hasKey(req, apiKey)) {
      req.resume();
      sendJson(res, 401, INVALID_KEY_BODY);
      return;
    }
    // The real server's properties: a node reads `total_slots` to leave the owner a slot.
    if (path === '/props' && req.method === 'GET') {
      sendJson(res, 200, {
        default_generation_settings: { id: 0, id_task: -1, n_ctx: contextSize, is_processing: false },
        total_slots: slots.count,
        model_path: model,
        chat_template: '',
        modalities: { vision: false, audio: false },
        build_info: 'b10361-stand-in',
      });
      return;
    }
    if ((path === '/v1/chat/completions' || path === '/chat/completions') && req.method === 'POST') {
      let text = '';
      req.setEncoding('utf8');
      req.on('data', (d) => { text += d; });
      req.on('end', () => {
        let body;
        try {
          body = JSON.parse(text);
        } catch {
          sendJson(res, 400, { error: { code: 400, message: 'Invalid JSON', type: 'invalid_request_error' } });
          return;
        }
        answerChat(req, res, body);
      });
      return;
    }
    req.resume();
    sendJson(res, 404, { error: { code: 404, message: 'File Not Found', type: 'not_found_error' } });
  });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, options.host ?? '127.0.0.1', () => {
      const port = server.address().port;
      resolve({
        port,
        baseUrl: `http://${options.host ?? '127.0.0.1'}:${port}`,
        requests,
        close: () => new Promise((done) => {
          server.closeAllConnections?.();
          server.close(() => done());
        }),
      });
    });
  });
}

// The real server's "-np -1" (its default) picks 4 slots.
const AUTO_SLOTS = 4;

function slotCount(parallel) {
  return Number.isInteger(parallel) && parallel > 0 ? parallel : AUTO_SLOTS;
}

// Requests being answered, at most `count` at once; the others wait in arrival order. A slot is
// free again when its response ends or its client goes away; a waiting client that goes away
// leaves the queue.
class Slots {
  constructor(count) {
    this.count = count;
    this.free = count;
    this.waiting = [];
  }

  take(res, run) {
    const entry = { res, run };
    res.once('close', () => {
      const at = this.waiting.indexOf(entry);
      if (at >= 0) this.waiting.splice(at, 1);
      else this.release();
    });
    if (this.free > 0) {
      this.free--;
      run();
    } else {
      this.waiting.push(entry);
    }
  }

  release() {
    const next = this.waiting.shift();
    if (next) next.run();
    else this.free++;
  }
}

// The command-line entry: the real server's arguments, plus the stand-in's --script,
// --loading-ms and --record, and the real server's LLAMA_API_KEY. Exits 1 at once when the model file is missing or the port is taken,
// as the real server does.
export async function main(argv, env = process.env) {
  let opts;
  try {
    opts = parseArgs(argv);
  } catch (e) {
    process.stderr.write(`${e.message}\n`);
    process.exit(1);
  }
  if (!opts.model || !fs.existsSync(opts.model)) {
    process.stderr.write(`error: failed to load model '${opts.model ?? ''}'\n`);
    process.exit(1);
  }
  const scriptPath = findScriptPath(opts, env);
  const script = scriptPath ? loadScript(scriptPath) : {};
  const loadingMs = opts.loadingMs ?? (env.LLAMA_STAND_IN_LOADING_MS !== undefined
    ? Number(env.LLAMA_STAND_IN_LOADING_MS) : undefined);
  const pieceMs = opts.pieceMs ?? (env.LLAMA_STAND_IN_PIECE_MS !== undefined
    ? Number(env.LLAMA_STAND_IN_PIECE_MS) : undefined);
  try {
    const server = await startLlamaServer({
      host: opts.host, port: opts.port, model: opts.model, script, loadingMs, pieceMs, parallel: opts.parallel,
      contextSize: opts.contextSize,
      recordPath: opts.recordPath ?? env.LLAMA_STAND_IN_RECORD,
      apiKey: env.LLAMA_API_KEY,
    });
    process.stdout.write(`server is listening on ${server.baseUrl}\n`);
  } catch (e) {
    process.stderr.write(`error: couldn't bind HTTP server socket: ${e.message}\n`);
    process.exit(1);
  }
}
