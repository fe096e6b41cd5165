// The control plane's endpoints that the app's user interface calls: eligibility, organisation
// policy and join, and agent templates. Signed requests are checked against the public key the
// device registered; the server merges these routes with its own.
//
// Scripting, through `state.ui` (created on first use):
//   eligibility   the answer to eligibility requests, or { status, body } to answer that instead
//                 (a string body is sent as it is, so it need not be JSON)
//   orgs          Map join code -> { orgId, policy }
//   policies      Map device id -> policy (wins over the device's organisation policy)
//   members       Map device id -> org id (filled by joins)
//   templates     the published templates
//   requests      every request these routes received: { method, path, query, body }
import crypto from "node:crypto";
import { verify } from "./signatures.mjs";

export function uiState(state) {
  state.ui ??= {
    eligibility: { eligible: false, reason: "No device on your account shares compute yet.", devices: 0 },
    orgs: new Map(),
    policies: new Map(),
    members: new Map(),
    templates: [],
    requests: [],
  };
  return state.ui;
}

// The registered public key (unpadded base64url) of a device, from the server's registry.
function publicKeyOf(state, deviceId) {
  const entry = state.devices?.get?.(deviceId);
  return typeof entry === "string" ? entry : entry?.publicKey;
}

function send(res, status, value) {
  res.writeHead(status, {
    "access-control-allow-origin": "*",
    "access-control-allow-headers": "*",
    "access-control-allow-methods": "GET, POST, OPTIONS",
    "content-type": "application/json",
  });
  res.end(typeof value === "string" ? value : JSON.stringify(value));
}

// Checks a signed request; answers the refusal itself and returns false when it fails.
function signedBy(state, res, deviceId, fields) {
  const publicKey = typeof deviceId === "string" ? publicKeyOf(state, deviceId) : undefined;
  if (!publicKey) {
    send(res, 404, { error: "unknown device" });
    return false;
  }
  const [purpose, timestamp, signature, ...extra] = fields;
  if (!/^\d+$/.test(String(timestamp))) {
    send(res, 400, { error: "bad timestamp" });
    return false;
  }
  const text = [purpose, deviceId, String(timestamp), ...extra].join("|");
  if (!verify(publicKey, text, signature)) {
    send(res, 401, { error: "bad signature" });
    return false;
  }
  return true;
}

function visibleTemplates(ui, deviceId) {
  const org = deviceId ? ui.members.get(deviceId) : undefined;
  return ui.templates
    .filter((t) => !t.orgOnly || (org !== undefined && t.orgId === org))
    .map(({ orgOnly: _orgOnly, orgId: _orgId, publisher: _publisher, ...shown }) => shown);
}

export function uiRoutes(state) {
  const ui = uiState(state);
  const record = (req, url, body) =>
    ui.requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), body });

  return [
    {
      method: "GET",
      path: /^\/v1\/me\/eligibility$/,
      handle(req, res, { url }) {
        record(req, url, null);
        const q = url.searchParams;
        const deviceId = q.get("deviceId");
        if (!signedBy(state, res, deviceId, ["tolva-eligibility", q.get("timestamp"), q.get("signature")])) return;
        const answer = typeof ui.eligibility === "function" ? ui.eligibility(deviceId) : ui.eligibility;
        if (answer?.status) send(res, answer.status, answer.body ?? { error: "refused" });
        else send(res, 200, answer);
      },
    },
    {
      method: "GET",
      path: /^\/v1\/devices\/([^/]+)\/policy$/,
      handle(req, res, { url, match }) {
        record(req, url, null);
        const deviceId = decodeURIComponent(match[1]);
        if (!publicKeyOf(state, deviceId)) return send(res, 404, { error: "unknown device" });
        const orgId = ui.members.get(deviceId);
        const org = [...ui.orgs.values()].find((o) => o.orgId === orgId);
        send(res, 200, { policy: ui.policies.get(deviceId) ?? org?.policy ?? null });
      },
    },
    {
      method: "POST",
      path: /^\/v1\/orgs\/join$/,
      handle(req, res, { url, body }) {
        record(req, url, body);
        const { deviceId, joinCode, timestamp, signature } = body ?? {};
        if (!signedBy(state, res, deviceId, ["tolva-org-join", timestamp, signature, joinCode])) return;
        const org = ui.orgs.get(joinCode);
        if (!org) return send(res, 404, { error: "unknown join code" });
        ui.members.set(deviceId, org.orgId);
        send(res, 200, { orgId: org.orgId });
      },
    },
    {
      method: "GET",
      path: /^\/v1\/templates$/,
      handle(req, res, { url }) {
        record(req, url, null);
        send(res, 200, { templates: visibleTemplates(ui, url.searchParams.get("deviceId")) });
      },
    },
    {
      method: "POST",
      path: /^\/v1\/templates$/,
      handle(req, res, { url, body }) {
        record(req, url, body);
        const { deviceId, timestamp, signature, template } = body ?? {};
        if (!signedBy(state, res, deviceId, ["tolva-template", timestamp, signature])) return;
        if (typeof template?.name !== "string" || template.name === "" || typeof template.persona !== "string") {
          return send(res, 400, { error: "template needs a name and a persona" });
        }
        const id = crypto.randomUUID();
        ui.templates.push({
          id,
          name: template.name,
          description: template.description ?? template.name,
          persona: template.persona,
          tools: template.tools ?? null,
          schedules: Array.isArray(template.schedules) ? template.schedules : [],
          installs: 0,
          orgOnly: template.orgOnly === true,
          orgId: ui.members.get(deviceId),
          publisher: deviceId,
        });
        send(res, 201, { id });
      },
    },
  ];
}
