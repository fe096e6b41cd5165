// A remote MCP server built on the MCP SDK's own Streamable HTTP server transport, for the
// client's corners that the everything server does not show. Usage: node sdk-server.mjs MODE
//   json   answers every request with JSON (no event stream, no session), lists its tools over
//          two pages, and returns each kind of tool result
//   hang   accepts connections and reads requests but never answers
// Listens on a free loopback port and prints "listening PORT" once it can be reached.
import { createServer } from 'node:http';
import { Server } from '../../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/server/index.js';
import { StreamableHTTPServerTransport } from '../../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js';
import {
  CallToolRequestSchema,
  ListToolsRequestSchema,
} from '../../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/types.js';

const mode = process.argv[2] ?? 'json';
// A 1x1 PNG.
const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const pages = [
  [
    { name: 'show_image', description: 'Shows a pixel.', inputSchema: { type: 'object' }, annotations: { readOnlyHint: true } },
    { name: 'link', inputSchema: { type: 'object' } },
  ],
  [
    {
      name: 'structured',
      inputSchema: { type: 'object' },
      outputSchema: { type: 'object', properties: { temperature: { type: 'number' } } },
      annotations: { destructiveHint: true, title: 'Structured weather' },
    },
    { name: 'fails', inputSchema: { type: 'object' } },
  ],
];

const results = {
  show_image: { content: [{ type: 'image', data: pixel, mimeType: 'image/png' }] },
  link: { content: [{ type: 'resource_link', uri: 'file:///notes/today.md', name: 'today.md', mimeType: 'text/markdown' }] },
  structured: {
    content: [{ type: 'text', text: '{"temperature":21.5}' }],
    structuredContent: { temperature: 21.5 },
  },
  fails: { content: [{ type: 'text', text: 'the tool could not run' }], isError: true },
};

function mcpServer() {
  const server = new Server({ name: 'sdk-json', version: '1.0.0' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async (request) => {
    const page = Number(request.params?.cursor ?? 0);
    return page + 1 < pages.length ? { tools: pages[page], nextCursor: String(page + 1) } : { tools: pages[page] };
  });
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    const result = results[request.params.name];
    if (!result) return { content: [{ type: 'text', text: `no tool ${request.params.name}` }], isError: true };
    return result;
  });
  return server;
}

async function readBody(req) {
  let text = '';
  for await (const chunk of req) text += chunk;
  return text ? JSON.parse(text) : undefined;
}

const http = createServer(async (req, res) => {
  if (mode === 'hang') {
    req.resume();
    return; // never answered
  }
  if (req.method !== 'POST') {
    res.writeHead(405).end();
    return;
  }
  // Stateless: a server and a transport for each request, as the SDK's examples do.
  const server = mcpServer();
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
  res.on('close', () => {
    transport.close();
    server.close();
  });
  await server.connect(transport);
  await transport.handleRequest(req, res, await readBody(req));
});

http.listen(0, '127.0.0.1', () => {
  process.stdout.write(`listening ${http.address().port}\n`);
});
