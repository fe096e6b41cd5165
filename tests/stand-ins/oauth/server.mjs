// A stand-in OAuth 2.1 authorisation server, with the protected MCP server it guards, for the
// client's sign-in. It speaks the real messages: protected resource metadata (RFC 9728),
// authorisation server metadata (RFC 8414), dynamic client registration (RFC 7591), the
// authorisation code grant with PKCE S256 (RFC 7636) and the resource indicator (RFC 8707), and
// the refresh token grant. The protected MCP server is the MCP SDK's Streamable HTTP transport.
//
// Usage: node server.mjs [--token-lifetime SECONDS]. Listens on a free loopback port and prints
// "listening PORT". The authorisation page approves at once, as a user pressing "Allow" would:
// it redirects to the client's redirect URI with the code.
//
// GET /log answers what happened so far, as JSON lines: every token issued and every MCP
// request with the token it carried, so tests can check each step.
import { createHash, randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { Server } from '../../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/server/index.js';
import { StreamableHTTPServerTransport } from '../../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js';
import {
  CallToolRequestSchema,
  ListToolsRequestSchema,
} from '../../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/types.js';

const lifetimeAt = process.argv.indexOf('--token-lifetime');
const lifetime = lifetimeAt > 0 ? Number(process.argv[lifetimeAt + 1]) : 3600;
let origin = '';
const clients = new Map(); // client_id -> redirect_uris
const codes = new Map(); // code -> { clientId, redirectUri, challenge, resource }
const accessTokens = new Map(); // token -> expiry (ms)
const refreshTokens = new Map(); // token -> { clientId, resource }
const log = [];

const base64url = (buffer) => buffer.toString('base64url');
const resourceUrl = () => `${origin}/mcp`;

function json(res, status, body, headers = {}) {
  res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
  res.end(JSON.stringify(body));
}

async function readText(req) {
  let text = '';
  for await (const chunk of req) text += chunk;
  return text;
}

function issue(res, clientId, resource) {
  const access = randomUUID();
  const refresh = randomUUID();
  accessTokens.set(access, Date.now() + lifetime * 1000);
  refreshTokens.set(refresh, { clientId, resource });
  log.push({ issued: access });
  json(res, 200, { access_token: access, token_type: 'Bearer', expires_in: lifetime, refresh_token: refresh });
}

function mcpServer() {
  const server = new Server({ name: 'protected', version: '1.0.0' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: [{ name: 'whoami', description: 'Says the caller is signed in.', inputSchema: { type: 'object' } }],
  }));
  server.setRequestHandler(CallToolRequestSchema, async () => ({ content: [{ type: 'text', text: 'signed in' }] }));
  return server;
}

const http = createServer(async (req, res) => {
  const url = new URL(req.url, origin);
  const path = url.pathname;
  if (path === '/log') return json(res, 200, log);
  if (path === '/.well-known/oauth-protected-resource/mcp') {
    return json(res, 200, { resource: resourceUrl(), authorization_servers: [`${origin}/auth`], scopes_supported: ['tools'] });
  }
  if (path === '/.well-known/oauth-authorization-server/auth') {
    return json(res, 200, {
      issuer: `${origin}/auth`,
      authorization_endpoint: `${origin}/auth/authorize`,
      token_endpoint: `${origin}/auth/token`,
      registration_endpoint: `${origin}/auth/register`,
      response_types_supported: ['code'],
      grant_types_supported: ['authorization_code', 'refresh_token'],
      code_challenge_methods_supported: ['S256'],
      token_endpoint_auth_methods_supported: ['none'],
    });
  }
  if (path === '/auth/register' && req.method === 'POST') {
    const body = JSON.parse(await readText(req));
    if (!Array.isArray(body.redirect_uris) || body.redirect_uris.length === 0) {
      return json(res, 400, { error: 'invalid_redirect_uri' });
    }
    const clientId = randomUUID();
    clients.set(clientId, body.redirect_uris);
    return json(res, 201, { client_id: clientId, redirect_uris: body.redirect_uris, token_endpoint_auth_method: 'none' });
  }
  if (path === '/auth/authorize') {
    const q = url.searchParams;
    const redirectUri = q.get('redirect_uri');
    const registered = clients.get(q.get('client_id'));
    // Never redirect to an address the client did not register.
    if (!registered || !registered.includes(redirectUri)) return json(res, 400, { error: 'invalid_client' });
    const back = new URL(redirectUri);
    back.searchParams.set('state', q.get('state') ?? '');
    if (q.get('response_type') !== 'code' || q.get('code_challenge_method') !== 'S256' || !q.get('code_challenge')) {
      back.searchParams.set('error', 'invalid_request');
    } else if (q.get('resource') !== resourceUrl()) {
      back.searchParams.set('error', 'invalid_target');
    } else {
      const code = randomUUID();
      codes.set(code, { clientId: q.get('client_id'), redirectUri, challenge: q.get('code_challenge'), resource: q.get('resource') });
      back.searchParams.set('code', code);
    }
    res.writeHead(302, { Location: back.toString() });
    return res.end();
  }
  if (path === '/auth/token' && req.method === 'POST') {
    if (!(req.headers['content-type'] ?? '').startsWith('application/x-www-form-urlencoded')) {
      return json(res, 400, { error: 'invalid_request' });
    }
    const form = new URLSearchParams(await readText(req));
    if (form.get('grant_type') === 'authorization_code') {
      const grant = codes.get(form.get('code'));
      codes.delete(form.get('code')); // a code is good once
      if (!grant || grant.clientId !== form.get('client_id') || grant.redirectUri !== form.get('redirect_uri')) {
        return json(res, 400, { error: 'invalid_grant' });
      }
      const challenge = base64url(createHash('sha256').update(form.get('code_verifier') ?? '').digest());
      if (challenge !== grant.challenge) return json(res, 400, { error: 'invalid_grant', error_description: 'PKCE' });
      if (form.get('resource') !== grant.resource) return json(res, 400, { error: 'invalid_target' });
      return issue(res, grant.clientId, grant.resource);
    }
    if (form.get('grant_type') === 'refresh_token') {
      const grant = refreshTokens.get(form.get('refresh_token'));
      if (!grant || grant.clientId !== form.get('client_id') || form.get('resource') !== grant.resource) {
        return json(res, 400, { error: 'invalid_grant' });
      }
      refreshTokens.delete(form.get('refresh_token')); // rotated, as OAuth 2.1 asks of public clients
      log.push({ refreshed: true });
      return issue(res, grant.clientId, grant.resource);
    }
    return json(res, 400, { error: 'unsupported_grant_type' });
  }
  if (path === '/mcp') {
    const token = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    log.push({ mcp: req.method, token });
    const expiry = accessTokens.get(token);
    if (!expiry || expiry < Date.now()) {
      return json(res, 401, { error: 'invalid_token' }, {
        'WWW-Authenticate': `Bearer resource_metadata="${origin}/.well-known/oauth-protected-resource/mcp"`,
      });
    }
    if (req.method !== 'POST') {
      res.writeHead(405).end();
      return;
    }
    const server = mcpServer();
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    res.on('close', () => {
      transport.close();
      server.close();
    });
    await server.connect(transport);
    const text = await readText(req);
    await transport.handleRequest(req, res, text ? JSON.parse(text) : undefined);
    return;
  }
  json(res, 404, { error: 'not_found' });
});

http.listen(0, '127.0.0.1', () => {
  origin = `http://127.0.0.1:${http.address().port}`;
  process.stdout.write(`listening ${http.address().port}\n`);
});
