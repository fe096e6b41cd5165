// A small MCP connector over stdio for the protocol's corners. Behaviour is chosen by
// environment variables so one program covers every case:
//   FAKE_LOG            append every line received to this file
//   FAKE_BANNER         non-JSON lines printed before every response (default 0)
//   FAKE_NOISE          when "1", a notification, a request from the connector and a response
//                       to another id come before every response
//   FAKE_STRING_ID      when "1", every response is first sent with its id as a string
//   FAKE_STDERR_LINES   lines written to standard error at start
//   FAKE_INIT_ERROR     when "1", the handshake is answered with an error
//   FAKE_EMPTY_LIST     when "1", "tools/list" is answered without a result
//   FAKE_TOOL_NAME      the name of one more tool in the list
//   FAKE_PID_FILE       the connector writes its process id to this file at start
//   FAKE_DEEP_TOOLS     "tools/list" is answered with a tool schema nested this many arrays deep
//   FAKE_MANY_TOOLS     "tools/list" is answered with this many empty tools
//   FAKE_LIST_WAIT      the first "tools/list" is answered only once this file (a FIFO) can be read
//   FAKE_INIT_WAIT      the same for "initialize"
//   FAKE_REVISION       the protocol revision the handshake answers with (default: the one
//                       asked for); "none" leaves it out
//   FAKE_PAGES          "tools/list" is answered in this many pages of one tool each, linked by
//                       "nextCursor"; "endless" gives a cursor on every page
//   FAKE_STDERR_BYTES   this many bytes of standard error (in 1000-byte lines) at start, then
//                       the lines "last line 1" to "last line 6", then the connector exits
import { spawn } from 'node:child_process';
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const env = process.env;
const banner = Number(env.FAKE_BANNER ?? 0);

for (let i = 1; i <= Number(env.FAKE_STDERR_LINES ?? 0); i++) {
  process.stderr.write(`stderr line ${i}\n`);
}

const flood = Number(env.FAKE_STDERR_BYTES ?? 0);
if (flood > 0) {
  const line = 'x'.repeat(999) + '\n';
  for (let written = 0; written < flood; written += line.length) process.stderr.write(line);
  for (let i = 1; i <= 6; i++) process.stderr.write(`last line ${i}\n`);
  process.exit(1); // standard error to a pipe is written synchronously, so nothing is lost
}

if (env.FAKE_PID_FILE) writeFileSync(env.FAKE_PID_FILE, String(process.pid));

const tools = [
  { name: 'echo', description: 'Echoes its arguments.', inputSchema: { type: 'object' } },
  { name: 'bare' },
];
if (env.FAKE_TOOL_NAME) tools.push({ name: env.FAKE_TOOL_NAME });

function send(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

function respond(id, body) {
  for (let i = 0; i < banner; i++) process.stdout.write(`banner line ${i}\n`);
  if (env.FAKE_NOISE === '1') {
    send({ jsonrpc: '2.0', method: 'notifications/message', params: { level: 'info' } });
    send({ jsonrpc: '2.0', id, method: 'roots/list', params: {} });
    send({ jsonrpc: '2.0', id: id + 1000, result: { wrong: true } });
  }
  if (env.FAKE_STRING_ID === '1') {
    send({ jsonrpc: '2.0', id: String(id), result: { tools: [{ name: 'wrong' }], content: [] } });
  }
  send({ jsonrpc: '2.0', id, ...body });
}

function text(...texts) {
  return { result: { content: texts.map((t) => ({ type: 'text', text: t })) } };
}

function callTool(name, args) {
  switch (name) {
    case 'echo':
      return text(JSON.stringify(args));
    case 'two_texts':
      return text('first', 'second');
    case 'empty_and_image':
      return {
        result: {
          content: [
            { type: 'text', text: '' },
            { type: 'image', data: 'AA==', mimeType: 'image/png' },
          ],
        },
      };
    case 'no_content':
      return { result: { structured: 1 } };
    case 'fails':
      return { result: { isError: true, content: [{ type: 'text', text: 'bad input' }] } };
    case 'error_and_result':
      return { error: { code: -32000, message: 'boom' }, result: text('ignored').result };
    case 'no_result':
      return {};
    case 'pid':
      return text(String(process.pid));
    case 'grandchild': {
      // Stays in the connector's process group, holding its standard streams.
      const child = spawn('sleep', ['1000'], { stdio: 'inherit' });
      return text(String(child.pid));
    }
    case 'block':
      // Tells the test it has started, then waits until the test releases it.
      writeFileSync(args.started, 'started\n');
      return text(readFileSync(args.release, 'utf8').trim());
    default:
      return { error: { code: -32602, message: `Unknown tool: ${name}` } };
  }
}

let listWaited = false;
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (env.FAKE_LOG) appendFileSync(env.FAKE_LOG, line + '\n');
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  if (message.id === undefined) return; // notifications
  switch (message.method) {
    case 'initialize':
      if (env.FAKE_INIT_WAIT) readFileSync(env.FAKE_INIT_WAIT);
      if (env.FAKE_INIT_ERROR === '1') {
        respond(message.id, { error: { code: -32600, message: 'unsupported' } });
        return;
      }
      {
        const revision = env.FAKE_REVISION ?? message.params.protocolVersion;
        const result = { capabilities: { tools: {} }, serverInfo: { name: 'fake', version: '1' } };
        if (revision !== 'none') result.protocolVersion = revision;
        respond(message.id, { result });
      }
      return;
    case 'tools/list':
      if (env.FAKE_LIST_WAIT && !listWaited) {
        listWaited = true;
        readFileSync(env.FAKE_LIST_WAIT);
      }
      if (env.FAKE_PAGES) {
        const page = Number(message.params?.cursor ?? 0);
        const last = env.FAKE_PAGES === 'endless' ? Infinity : Number(env.FAKE_PAGES) - 1;
        const result = { tools: [{ name: `page${page}` }] };
        if (page < last) result.nextCursor = String(page + 1);
        respond(message.id, { result });
        return;
      }
      if (env.FAKE_MANY_TOOLS) {
        const count = Number(env.FAKE_MANY_TOOLS);
        const list = count > 0 ? '{}' + ',{}'.repeat(count - 1) : '';
        process.stdout.write(`{"jsonrpc":"2.0","id":${message.id},"result":{"tools":[${list}]}}\n`);
        return;
      }
      if (env.FAKE_DEEP_TOOLS) {
        // Written as text: the encoder itself could not nest this deep.
        const depth = Number(env.FAKE_DEEP_TOOLS);
        const schema = '['.repeat(depth) + ']'.repeat(depth);
        process.stdout.write(
          `{"jsonrpc":"2.0","id":${message.id},"result":{"tools":[{"name":"deep","inputSchema":${schema}}]}}\n`,
        );
        return;
      }
      respond(message.id, env.FAKE_EMPTY_LIST === '1' ? {} : { result: { tools } });
      return;
    case 'tools/call': {
      const { name, arguments: args } = message.params;
      if (name === 'crash') process.exit(3);
      if (name === 'hang') return; // never answered
      if (name === 'endless_line') {
        // More than any line limit, and no line feed ever.
        process.stdout.write('x'.repeat(17 * 1024 * 1024));
        return;
      }
      if (name === 'crash_leaving_child') {
        spawn('sleep', ['1000'], { stdio: 'inherit' }).unref();
        process.exit(3);
      }
      respond(message.id, callTool(name, args));
      return;
    }
    default:
      respond(message.id, { error: { code: -32601, message: 'Method not found' } });
  }
});
