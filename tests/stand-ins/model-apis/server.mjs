#!/usr/bin/env node
// Stand-in for the OpenAI chat-completions and Anthropic Messages streaming APIs.
//
// Replies are scripted per API and taken in order; every request (preflights included) is
// recorded so tests can prove what did or did not reach the provider. A reply can stop half-way
// by cutting the connection, answer an error status, or (Anthropic) send an error event.
//
//   node server.mjs [--port N] [--script replies.json]   prints "listening on http://127.0.0.1:N"
//
// OpenAI reply:    { text?: string[], toolCalls?: [{ id?, index?, name: string[] | string, arguments?: string[] | string }],
//                    finishReason?, cutAfter?, status?, error? }
// Anthropic reply: { text?: string[], errorEvent?: string, cutAfter?, status?, error? }
// `text` and tool-call pieces are streamed one event each; `cutAfter: n` drops the connection after
// n events (the first is the role or message_start event); `status` answers that HTTP status with
// the API's error body carrying `error` as its message. With no reply left: "Hello from the stand-in."
import http from "node:http";
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const CORS = {
  "access-control-allow-origin": "*",
  "access-control-allow-methods": "POST, OPTIONS",
  "access-control-allow-headers": "*",
};

// `requireAuth: false` lets the chat-completions route play an unauthenticated local engine.
export async function startModelApis({ port = 0, host = "127.0.0.1", openai = [], anthropic = [], requireAuth = true } = {}) {
  const state = { requests: [], openai: [...openai], anthropic: [...anthropic] };

  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const raw = Buffer.concat(chunks).toString("utf8");
    let body = null;
    try {
      body = raw ? JSON.parse(raw) : null;
    } catch {
      body = raw;
    }
    const path = new URL(req.url, "http://stand-in").pathname;
    state.requests.push({ method: req.method, path, headers: req.headers, body, raw });

    if (req.method === "OPTIONS") {
      res.writeHead(204, CORS).end();
    } else if (req.method === "POST" && path === "/v1/chat/completions") {
      answerOpenAi(req, res, body, state.openai.shift() ?? { text: ["Hello from the stand-in."] }, requireAuth);
    } else if (req.method === "POST" && path === "/v1/messages") {
      answerAnthropic(req, res, body, state.anthropic.shift() ?? { text: ["Hello from the stand-in."] });
    } else {
      sendJson(res, 404, { error: { message: `no route ${req.method} ${path}`, type: "invalid_request_error" } });
    }
  });

  await new Promise((resolve) => server.listen(port, host, resolve));
  const url = `http://${host}:${server.address().port}`;
  return {
    url,
    requests: state.requests,
    /** Requests that carried a body to an API (no preflights). */
    posts: () => state.requests.filter((r) => r.method === "POST"),
    scriptOpenAi: (...replies) => state.openai.push(...replies),
    scriptAnthropic: (...replies) => state.anthropic.push(...replies),
    /** Forgets recorded requests and unused replies. */
    reset: () => {
      state.requests.length = 0;
      state.openai.length = 0;
      state.anthropic.length = 0;
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

function sendJson(res, status, value) {
  res.writeHead(status, { ...CORS, "content-type": "application/json" }).end(JSON.stringify(value));
}

function startStream(res) {
  res.writeHead(200, { ...CORS, "content-type": "text/event-stream", "cache-control": "no-cache" });
}

// Writes events and cuts the connection once `cutAfter` of them went out.
function eventWriter(res, cutAfter) {
  let sent = 0;
  return {
    write(text) {
      if (cutAfter !== undefined && sent >= cutAfter) return false;
      res.write(text);
      sent++;
      if (cutAfter !== undefined && sent >= cutAfter) {
        // Let the written bytes leave before the socket is torn down mid-stream.
        setImmediate(() => res.socket?.destroy());
        return false;
      }
      return true;
    },
    end() {
      if (cutAfter === undefined || sent < cutAfter) res.end();
    },
  };
}

function answerOpenAi(req, res, body, reply, requireAuth) {
  const auth = req.headers.authorization ?? "";
  if (requireAuth && !auth.startsWith("Bearer ")) {
    return sendJson(res, 401, {
      error: { message: "You didn't provide an API key.", type: "invalid_request_error", param: null, code: null },
    });
  }
  const invalid = invalidMessages(body?.messages);
  if (invalid) {
    return sendJson(res, 400, { error: { message: invalid, type: "invalid_request_error", param: "messages", code: null } });
  }
  if (reply.status) {
    return sendJson(res, reply.status, { error: { message: reply.error ?? "scripted failure", type: "server_error" } });
  }
  const id = `chatcmpl-${Math.random().toString(36).slice(2, 14)}`;
  const created = Math.floor(Date.now() / 1000);
  const model = typeof body?.model === "string" ? body.model : "stand-in";
  const chunk = (delta, finishReason = null) =>
    `data: ${JSON.stringify({
      id,
      object: "chat.completion.chunk",
      created,
      model,
      choices: [{ index: 0, delta, finish_reason: finishReason }],
    })}\n\n`;

  startStream(res);
  const out = eventWriter(res, reply.cutAfter);
  const events = [chunk({ role: "assistant", content: "" })];
  for (const piece of reply.text ?? []) events.push(chunk({ content: piece }));
  (reply.toolCalls ?? []).forEach((call, index) => {
    const names = [].concat(call.name);
    const args = [].concat(call.arguments ?? "");
    const callId = call.id ?? `call_${index}_${id.slice(-6)}`;
    const steps = Math.max(names.length, args.length);
    for (let i = 0; i < steps; i++) {
      const piece = { index: call.index ?? index, function: {} };
      if (i === 0) Object.assign(piece, { id: callId, type: "function" });
      if (names[i]) piece.function.name = names[i];
      if (args[i] !== undefined) piece.function.arguments = args[i];
      events.push(chunk({ tool_calls: [piece] }));
    }
  });
  const finish = reply.finishReason ?? (reply.toolCalls?.length ? "tool_calls" : "stop");
  events.push(chunk({}, finish), "data: [DONE]\n\n");
  for (const event of events) if (!out.write(event)) return;
  out.end();
}

// The message rules the API enforces that a client's tool loop can break: every tool call answered
// by a tool message right after its assistant message, text-only tool messages, and images (as
// base64 data URLs of the four accepted types) only in user messages. Null when the list is sound.
function invalidMessages(messages) {
  if (!Array.isArray(messages)) return "Missing required parameter: 'messages'.";
  for (let i = 0; i < messages.length; i++) {
    const message = messages[i];
    const parts = Array.isArray(message?.content) ? message.content : [];
    for (const part of parts) {
      if (part?.type === "text" && typeof part.text === "string") continue;
      if (part?.type !== "image_url" || message.role !== "user") {
        return `Invalid 'messages[${i}]'. Image URLs are only allowed for messages with role 'user', but this message with role '${message.role}' contains an image URL.`;
      }
      const url = part.image_url?.url;
      if (typeof url !== "string" || !/^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/]+=*$/.test(url)) {
        return `Invalid 'messages[${i}].content': the image URL is not a valid base64 data URL.`;
      }
    }
    if (message?.role !== "assistant" || !Array.isArray(message.tool_calls)) continue;
    const answered = new Set();
    for (let j = i + 1; j < messages.length && messages[j]?.role === "tool"; j++) answered.add(messages[j].tool_call_id);
    const missing = message.tool_calls.map((call) => call?.id).filter((callId) => !answered.has(callId));
    if (missing.length > 0) {
      return `An assistant message with 'tool_calls' must be followed by tool messages responding to each 'tool_call_id'. The following tool_call_ids did not have response messages: ${missing.join(", ")}`;
    }
  }
  return null;
}

function answerAnthropic(req, res, body, reply) {
  if (!req.headers["x-api-key"] && !req.headers.authorization) {
    return sendJson(res, 401, {
      type: "error",
      error: { type: "authentication_error", message: "x-api-key header is required" },
    });
  }
  if (!req.headers["anthropic-version"]) {
    return sendJson(res, 400, {
      type: "error",
      error: { type: "invalid_request_error", message: "anthropic-version: header is required" },
    });
  }
  if (reply.status) {
    return sendJson(res, reply.status, { type: "error", error: { type: "api_error", message: reply.error ?? "scripted failure" } });
  }
  const event = (name, data) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;
  startStream(res);
  const out = eventWriter(res, reply.cutAfter);
  const events = [
    event("message_start", {
      type: "message_start",
      message: {
        id: `msg_${Math.random().toString(36).slice(2, 14)}`,
        type: "message",
        role: "assistant",
        content: [],
        model: body?.model ?? "stand-in",
        stop_reason: null,
        stop_sequence: null,
        usage: { input_tokens: 12, output_tokens: 1 },
      },
    }),
    event("content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }),
    event("ping", { type: "ping" }),
  ];
  for (const text of reply.text ?? []) {
    events.push(event("content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text } }));
  }
  if (reply.errorEvent) {
    events.push(event("error", { type: "error", error: { type: "overloaded_error", message: reply.errorEvent } }));
  } else {
    events.push(
      event("content_block_stop", { type: "content_block_stop", index: 0 }),
      event("message_delta", {
        type: "message_delta",
        delta: { stop_reason: "end_turn", stop_sequence: null },
        usage: { output_tokens: 15 },
      }),
      event("message_stop", { type: "message_stop" }),
    );
  }
  for (const e of events) if (!out.write(e)) return;
  out.end();
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const arg = (name) => {
    const at = process.argv.indexOf(name);
    return at === -1 ? undefined : process.argv[at + 1];
  };
  const script = arg("--script") ? JSON.parse(readFileSync(arg("--script"), "utf8")) : {};
  const apis = await startModelApis({ port: Number(arg("--port") ?? 0), ...script });
  console.log(`listening on ${apis.url}`);
}
