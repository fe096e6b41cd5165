// The real service on a loopback port, driven by real HTTP and WebSocket clients: devices that
// sign as the app does, nodes that answer jobs, consumers with keys.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { connect } from "node:net";
import {
  answer,
  connectNode,
  deviceKey,
  postJson,
  readEvents,
  registerDevice,
  sharing,
  startService,
} from "./service-process.mjs";

const MODEL = "qwen3-8b-q4";

// Asks `probe` again, request after request, until it gives a value: for state that the
// service reaches just after a client saw its own side done (a node's socket opens before the
// service has counted it).
async function until(probe, attempts = 500) {
  for (let i = 0; i < attempts; i++) {
    const value = await probe();
    if (value) return value;
    await new Promise((resolve) => setImmediate(resolve));
  }
  throw new Error("condition never held");
}

async function metric(url, name) {
  const text = await (await fetch(`${url}/metrics`)).text();
  const line = text.split("\n").find((l) => l.startsWith(`${name} `));
  return Number(line?.split(" ")[1]);
}

const nodesConnected = (url, n) => until(async () => (await metric(url, "tolva_nodes_connected")) === n);

function chat(url, key, body) {
  return fetch(`${url}/v1/chat/completions`, {
    method: "POST",
    headers: {
      "content-type": "application/json",
      authorization: `Bearer ${key}`,
    },
    body: JSON.stringify({
      model: MODEL,
      messages: [{ role: "user", content: "Hi there" }],
      ...body,
    }),
  });
}

describe("devices and signed requests", () => {
  let cp;
  before(async () => {
    cp = await startService();
  });
  after(() => cp.stop());

  test("registration checks the public key", async () => {
    const cases = [
      [
        {
          publicKey: deviceKey().publicKey,
          platform: "linux",
          role: "node",
          appVersion: "0.1.0",
        },
        200,
      ],
      [{ publicKey: "AAAA", platform: "linux" }, 400],
      [{ publicKey: `${deviceKey().publicKey}=` }, 400],
      [{ platform: "linux" }, 400],
      ["not json", 400],
    ];
    for (const [body, status] of cases) {
      const res = await postJson(`${cp.url}/v1/devices/register`, body);
      assert.equal(res.status, status, JSON.stringify(body));
      if (status === 200) assert.match(res.json.deviceId, /^dev_[0-9a-f]{32}$/);
      assert.equal(res.headers.get("access-control-allow-origin"), "*");
    }
  });

  test("a heartbeat is accepted once; a replay, a stale one and a forged one are refused", async () => {
    const device = await registerDevice(cp.url);
    const body = device.heartbeatBody();
    assert.equal((await postJson(`${cp.url}/v1/devices/heartbeat`, body)).status, 200);

    const other = deviceKey();
    const forged = {
      ...device.heartbeatBody({ timestamp: body.timestamp + 1 }),
    };
    forged.signature = other.sign(`tolva-heartbeat|${device.deviceId}|${forged.timestamp}|x`);
    const tampered = {
      ...device.heartbeatBody({ timestamp: body.timestamp + 2 }),
    };
    tampered.capabilities = { ...tampered.capabilities, memoryBytes: 1 };
    const cases = [
      ["the same body again", body, 409],
      ["an older timestamp", device.heartbeatBody({ timestamp: body.timestamp - 1000 }), 409],
      ["six minutes late", device.heartbeatBody({ timestamp: Date.now() - 6 * 60_000 }), 401],
      // What a device whose key was made anew sends: 404 makes it register again.
      ["another key's signature", forged, 404],
      ["capabilities changed after signing", tampered, 404],
      ["an unknown device", { ...body, deviceId: "dev_unknown" }, 404],
    ];
    for (const [name, sent, status] of cases) {
      assert.equal((await postJson(`${cp.url}/v1/devices/heartbeat`, sent)).status, status, name);
    }
    assert.equal((await device.heartbeat({ timestamp: body.timestamp + 10 })).status, 200);
    const line = (await cp.admin("devices", "list")).find((l) => l.startsWith(device.deviceId));
    assert.match(line, new RegExp(`^${device.deviceId}\\t${device.deviceId}\\t-\\tlinux\\tyes\\t\\d+$`));
  });

  test("a base address that ends in a slash reaches the same routes", async () => {
    const base = `${cp.url}/`;
    const device = await registerDevice(base);
    assert.equal((await postJson(`${base}/v1/devices/heartbeat`, device.heartbeatBody())).status, 200);
    const node = await connectNode(device.nodeAddress());
    node.terminate();
  });

  test("a node connection needs a valid signed address; a new one replaces the old", async () => {
    const device = await registerDevice(cp.url);
    const refused = [
      ["another key", device.nodeAddress(Date.now(), deviceKey()), 401],
      ["ten minutes old", device.nodeAddress(Date.now() - 10 * 60_000), 401],
      ["no signature", `${cp.url.replace("http", "ws")}/v1/node/ws?deviceId=${device.deviceId}&ts=1`, 400],
    ];
    for (const [name, address, status] of refused) {
      await assert.rejects(connectNode(address), (e) => e.status === status, name);
    }
    const address = device.nodeAddress();
    const first = await connectNode(address);
    await nodesConnected(cp.url, 1);
    // The same address twice is a replay.
    await assert.rejects(connectNode(address), (e) => e.status === 409);
    const closed = new Promise((resolve) => first.once("close", resolve));
    const second = await connectNode(device.nodeAddress(Date.now() + 1));
    await closed;
    assert.equal(await metric(cp.url, "tolva_nodes_connected"), 1);
    second.terminate();
    await nodesConnected(cp.url, 0);
  });

  test("eligibility, organisation join and templates answer the members the app reads", async () => {
    const [orgId, joinCode] = await cp.admin("orgs", "create", "Acme");
    assert.match(orgId, /^org_/);
    const member = await registerDevice(cp.url);
    const outsider = await registerDevice(cp.url);
    await member.heartbeat();

    // Each signed request a millisecond later than the last: two in the same one would be a replay.
    let last = Date.now();
    const ts = ++last;
    const q = new URLSearchParams({
      deviceId: member.deviceId,
      timestamp: String(ts),
      signature: member.key.sign(`tolva-eligibility|${member.deviceId}|${ts}`),
    });
    const eligibility = await (await fetch(`${cp.url}/v1/me/eligibility?${q}`)).json();
    assert.equal(eligibility.eligible, true);
    assert.equal(typeof eligibility.reason, "string");
    assert.deepEqual(
      eligibility.devices.map((d) => [d.deviceId, d.shareCompute]),
      [[member.deviceId, true]],
    );

    const join = (device, code, stamp = ++last) =>
      postJson(`${cp.url}/v1/orgs/join`, {
        deviceId: device.deviceId,
        joinCode: code,
        timestamp: stamp,
        signature: device.key.sign(`tolva-org-join|${device.deviceId}|${stamp}|${code}`),
      });
    assert.equal((await join(member, "no-such-code")).status, 404);
    const joined = await join(member, joinCode);
    assert.equal(joined.status, 200);
    assert.equal(joined.json.orgId, orgId);
    const policy = await (await fetch(`${cp.url}/v1/devices/${encodeURIComponent(member.deviceId)}/policy`)).json();
    assert.deepEqual(policy, {
      policy: {
        allowPublicMesh: true,
        allowProviderAccounts: true,
        modelAllowlist: [],
      },
    });
    assert.deepEqual(await (await fetch(`${cp.url}/v1/devices/${outsider.deviceId}/policy`)).json(), { policy: null });

    const publish = (device, template, stamp = ++last) =>
      postJson(`${cp.url}/v1/templates`, {
        deviceId: device.deviceId,
        timestamp: stamp,
        signature: device.key.sign(`tolva-template|${device.deviceId}|${stamp}`),
        template,
      });
    const base = {
      description: "",
      persona: "You help.",
      tools: null,
      schedules: [],
    };
    assert.equal((await publish(member, { ...base, name: "Open" })).status, 201);
    assert.equal((await publish(member, { ...base, name: "Inside", orgOnly: true })).status, 201);
    assert.equal((await publish(outsider, { ...base, name: "Theirs", orgOnly: true })).status, 400);
    const names = async (device) => {
      const query = device ? `?deviceId=${encodeURIComponent(device.deviceId)}` : "";
      const { templates } = await (await fetch(`${cp.url}/v1/templates${query}`)).json();
      return templates.map((t) => t.name).sort();
    };
    assert.deepEqual(await names(member), ["Inside", "Open"]);
    assert.deepEqual(await names(outsider), ["Open"]);
    assert.deepEqual(await names(null), ["Open"]);
    const { templates } = await (await fetch(`${cp.url}/v1/templates`)).json();
    assert.deepEqual(Object.keys(templates[0]), [
      "id",
      "name",
      "description",
      "persona",
      "tools",
      "schedules",
      "installs",
    ]);
    assert.equal(templates[0].description, "Open");
  });
});

describe("consumers and dispatch", () => {
  let cp;
  let key;
  let owner;
  before(async () => {
    cp = await startService(["--chunk-deadline-ms", "5000"]);
    owner = await registerDevice(cp.url);
    assert.equal((await owner.heartbeat()).status, 200);
    [key] = await cp.admin("keys", "create", "--account", owner.deviceId);
  });
  after(() => cp.stop());

  test("keys and eligibility guard the consumer API", async () => {
    const idle = await registerDevice(cp.url);
    await idle.heartbeat({ contribution: { ...sharing, paused: true } });
    const [idleKey] = await cp.admin("keys", "create", "--account", idle.deviceId);
    const cases = [
      ["no key", undefined, 401],
      ["an unknown key", "tcp_nothing", 401],
      ["a paused account", idleKey, 403],
    ];
    for (const [name, k, status] of cases) {
      const res = await fetch(`${cp.url}/v1/chat/completions`, {
        method: "POST",
        headers: {
          "content-type": "application/json",
          ...(k ? { authorization: `Bearer ${k}` } : {}),
        },
        body: JSON.stringify({
          model: MODEL,
          messages: [{ role: "user", content: "Hi" }],
        }),
      });
      assert.equal(res.status, status, name);
      assert.equal(typeof (await res.json()).error.message, "string");
    }
  });

  test("with no node connected the answer is 503 with a clear error", async () => {
    const res = await chat(cp.url, key, { stream: true });
    assert.equal(res.status, 503);
    assert.equal((await res.json()).error.message, `no node serving model ${MODEL} is connected`);
  });

  test("a streamed answer comes chunk by chunk and its usage is counted for both accounts", async () => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const node = await connectNode(owner.nodeAddress(), async (job, socket) => {
      assert.deepEqual(job.payload, {
        messages: [{ role: "user", content: "Hi there" }],
        maxTokens: 1024,
      });
      assert.equal(job.modelId, MODEL);
      answer(socket, { type: "chunk", jobId: job.jobId, delta: "Hel" });
      await held;
      answer(socket, { type: "chunk", jobId: job.jobId, delta: "lo" });
      answer(socket, {
        type: "done",
        jobId: job.jobId,
        usage: { inputTokens: 3, outputTokens: 2 },
      });
    });
    await nodesConnected(cp.url, 1);
    const models = await (
      await fetch(`${cp.url}/v1/models`, {
        headers: { authorization: `Bearer ${key}` },
      })
    ).json();
    assert.deepEqual(
      models.data.map((m) => m.id),
      [MODEL],
    );

    const res = await chat(cp.url, key, { stream: true });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get("content-type"), "text/event-stream");
    const reader = res.body.getReader();
    const first = new TextDecoder().decode((await reader.read()).value);
    // The first piece reached the consumer while the node still held back the rest.
    assert.match(first, /"content":"Hel"/);
    release();
    let rest = "";
    for (let r = await reader.read(); !r.done; r = await reader.read()) rest += new TextDecoder().decode(r.value);
    const datas = (first + rest)
      .split("\n\n")
      .filter(Boolean)
      .map((b) => b.replace(/^data: /, ""));
    assert.equal(datas.at(-1), "[DONE]");
    const chunks = datas.slice(0, -1).map((d) => JSON.parse(d));
    assert.deepEqual(
      chunks.map((c) => c.choices[0].delta.content ?? null),
      ["Hel", "lo", null],
    );
    assert.equal(chunks.at(-1).choices[0].finish_reason, "stop");
    assert.deepEqual(chunks.at(-1).usage, {
      prompt_tokens: 3,
      completion_tokens: 2,
      total_tokens: 5,
    });

    const [usage] = await cp.admin("accounts", "usage", owner.deviceId);
    assert.deepEqual(JSON.parse(usage), {
      consumedInputTokens: 3,
      consumedOutputTokens: 2,
      servedInputTokens: 3,
      servedOutputTokens: 2,
    });
    assert.ok(cp.log.some((l) => / job job_[0-9a-f]+ model qwen3-8b-q4 node dev_[0-9a-f]+ done /.test(l)));
    // No line carries the conversation or the key.
    assert.ok(!cp.log.some((l) => l.includes("Hi there") || l.includes(key) || l.includes("Hel")));
    node.terminate();
    await nodesConnected(cp.url, 0);
  });

  test("many pieces sent at once all arrive, in order", async () => {
    const words = Array.from({ length: 300 }, (_, i) => `w${i} `);
    const node = await connectNode(owner.nodeAddress(), (job, socket) => {
      for (const delta of words) answer(socket, { type: "chunk", jobId: job.jobId, delta });
      answer(socket, { type: "done", jobId: job.jobId, usage: { inputTokens: 1, outputTokens: words.length } });
    });
    await nodesConnected(cp.url, 1);
    const events = await readEvents(await chat(cp.url, key, { stream: true }));
    assert.equal(events.at(-1).data, "[DONE]");
    const pieces = events.slice(0, -1).map((e) => JSON.parse(e.data).choices[0].delta.content);
    assert.deepEqual(pieces.slice(0, -1), words);
    node.terminate();
    await nodesConnected(cp.url, 0);
  });

  test("a whole answer when stream is false", async () => {
    const node = await connectNode(owner.nodeAddress(), (job, socket) => {
      answer(socket, { type: "chunk", jobId: job.jobId, delta: "All " });
      answer(socket, { type: "chunk", jobId: job.jobId, delta: "at once" });
      answer(socket, {
        type: "done",
        jobId: job.jobId,
        usage: { inputTokens: 1, outputTokens: 2 },
      });
    });
    await nodesConnected(cp.url, 1);
    const res = await chat(cp.url, key, { stream: false });
    assert.equal(res.status, 200);
    const body = await res.json();
    assert.equal(body.object, "chat.completion");
    assert.deepEqual(body.choices[0].message, {
      role: "assistant",
      content: "All at once",
    });
    node.terminate();
    await nodesConnected(cp.url, 0);
  });

  test("a node killed in mid-answer ends the consumer's stream with an error event", async () => {
    const node = await connectNode(owner.nodeAddress(), (job, socket) => {
      // Cut without a closing handshake, as a lost network would, once the chunk is out.
      socket.send(JSON.stringify({ type: "chunk", jobId: job.jobId, delta: "Half an" }), () => socket.terminate());
    });
    await nodesConnected(cp.url, 1);
    const res = await chat(cp.url, key, { stream: true });
    assert.equal(res.status, 200);
    const events = await readEvents(res);
    assert.equal(events.at(-1).event, "error");
    assert.equal(JSON.parse(events.at(-1).data).error.message, "the node serving this job was lost");
    assert.ok(!events.some((e) => e.data === "[DONE]"));
    assert.match(events[0].data, /Half an/);
    assert.equal(node.readyState, node.CLOSED);
  });

  test("a node that refuses before answering hands the job to a second node", async () => {
    const a = await registerDevice(cp.url);
    const b = await registerDevice(cp.url);
    for (const d of [a, b]) await d.heartbeat();
    const seen = [];
    const serve = (name) => (job, socket) => {
      seen.push(name);
      if (seen.length === 1)
        answer(socket, {
          type: "error",
          jobId: job.jobId,
          message: "node is on battery",
        });
      else {
        answer(socket, {
          type: "chunk",
          jobId: job.jobId,
          delta: `from ${name}`,
        });
        answer(socket, {
          type: "done",
          jobId: job.jobId,
          usage: { inputTokens: 1, outputTokens: 1 },
        });
      }
    };
    const nodes = [await connectNode(a.nodeAddress(), serve("a")), await connectNode(b.nodeAddress(), serve("b"))];
    await nodesConnected(cp.url, 2);
    const res = await chat(cp.url, key, { stream: false });
    assert.equal(res.status, 200);
    assert.equal(seen.length, 2);
    assert.notEqual(seen[0], seen[1]);
    assert.equal((await res.json()).choices[0].message.content, `from ${seen[1]}`);
    for (const n of nodes) n.terminate();
    await nodesConnected(cp.url, 0);
  });
});

describe("hostile clients", () => {
  let cp;
  before(async () => {
    cp = await startService(["--register-per-minute", "1", "--read-deadline-ms", "300"]);
  });
  after(() => cp.stop());

  test("registration is rate-limited per source address", async () => {
    const statuses = [];
    for (let i = 0; i < 21; i++) {
      statuses.push(
        (
          await postJson(`${cp.url}/v1/devices/register`, {
            publicKey: deviceKey().publicKey,
          })
        ).status,
      );
    }
    assert.deepEqual(statuses.slice(0, 20), Array(20).fill(200));
    assert.equal(statuses[20], 429);
  });

  test("a body over the limit is refused", async () => {
    const res = await postJson(`${cp.url}/v1/orgs/join`, {
      joinCode: "x".repeat(70_000),
    });
    assert.equal(res.status, 413);
  });

  test("an oversized header or query is refused", async () => {
    const header = await fetch(`${cp.url}/metrics`, { headers: { "x-filler": "x".repeat(9000) } });
    assert.equal(header.status, 431);
    const q = new URLSearchParams({ deviceId: "d".repeat(2100), timestamp: "1", signature: "s" });
    assert.equal((await fetch(`${cp.url}/v1/me/eligibility?${q}`)).status, 400);
  });

  test("a client that stalls is cut off at the read deadline while others are answered", async () => {
    const port = Number(new URL(cp.url).port);
    const stalled = connect(port, "127.0.0.1");
    await new Promise((resolve) => stalled.once("connect", resolve));
    stalled.write("GET /metrics HTTP/1.1\r\nHost: x\r\n");
    const cut = new Promise((resolve) => stalled.once("close", resolve));
    assert.equal((await fetch(`${cp.url}/metrics`)).status, 200);
    await cut;
  });
});

describe("behind a reverse proxy", () => {
  let cp;
  before(async () => {
    cp = await startService(["--register-per-minute", "1", "--trusted-proxy", "127.0.0.1"]);
  });
  after(() => cp.stop());

  test("the limits count the client the proxy names last, not the proxy", async () => {
    const from = (forwarded) =>
      postJson(`${cp.url}/v1/devices/register`, { publicKey: deviceKey().publicKey }, { "x-forwarded-for": forwarded });
    for (let i = 0; i < 20; i++) assert.equal((await from("10.0.0.1")).status, 200);
    const cases = [
      ["the same client again", "10.0.0.1", 429],
      ["the same client behind a forged first entry", "192.0.2.9, 10.0.0.1", 429],
      ["another client", "10.0.0.2", 200],
    ];
    for (const [name, forwarded, status] of cases) assert.equal((await from(forwarded)).status, status, name);
    assert.ok(cp.log.some((l) => l.endsWith("from 10.0.0.2")));
  });
});

describe("connections per address", () => {
  let cp;
  before(async () => {
    // The read deadline stays long, so that only the cap closes a connection here.
    cp = await startService(["--connections-per-address", "3"]);
  });
  after(() => cp.stop());

  test("one address cannot hold more than its share of connections", { timeout: 10000 }, async () => {
    const port = Number(new URL(cp.url).port);
    const open = async () => {
      const socket = connect(port, "127.0.0.1");
      await new Promise((resolve) => socket.once("connect", resolve));
      return socket;
    };
    const held = await Promise.all([open(), open(), open()]);
    // The fourth is closed as soon as it is accepted.
    const fourth = await open();
    await new Promise((resolve) => fourth.once("close", resolve));
    for (const socket of held) socket.destroy();
    const answered = await until(async () => {
      try {
        return (await fetch(`${cp.url}/metrics`)).status === 200;
      } catch {
        return false;
      }
    });
    assert.equal(answered, true);
  });
});

describe("load", () => {
  let cp;
  before(async () => {
    // Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB, which would
    // count as the nodes' growth; a small one keeps the bound about the service's own memory.
    const asan = `${process.env.ASAN_OPTIONS ?? ""}:quarantine_size_mb=8`;
    cp = await startService(["--register-per-minute", "100000", "--requests-per-minute", "1000000"], {
      env: { ASAN_OPTIONS: asan },
    });
  });
  after(() => cp.stop());

  const rssKib = async (pid) => Number(/VmRSS:\s+(\d+)/.exec(await readFile(`/proc/${pid}/status`, "utf8"))[1]);

  async function inBatches(items, size, work) {
    const out = [];
    for (let i = 0; i < items.length; i += size) out.push(...(await Promise.all(items.slice(i, i + size).map(work))));
    return out;
  }

  test("1,000 devices heartbeat while 200 nodes hold connections; the service answers with bounded memory", async () => {
    const devices = await inBatches([...Array(1000).keys()], 50, () => registerDevice(cp.url));
    const first = await inBatches(devices, 50, (d) => d.heartbeat());
    assert.ok(first.every((r) => r.status === 200));
    const before = await rssKib(cp.child.pid);
    const nodes = await inBatches(devices.slice(0, 200), 50, (d) => connectNode(d.nodeAddress()));
    await nodesConnected(cp.url, 200);
    const again = await inBatches(devices, 50, (d) => d.heartbeat({ timestamp: Date.now() + 1 }));
    assert.ok(again.every((r) => r.status === 200));
    const grown = (await rssKib(cp.child.pid)) - before;
    // A loose bound for the test run; bench/control-plane measures the idle node's cost itself.
    assert.ok(grown / 200 < 256, `grew ${grown} KiB for 200 nodes`);
    assert.equal(await metric(cp.url, "tolva_devices_seen"), 1000);
    assert.equal(await metric(cp.url, "tolva_heartbeats_accepted_total"), 2000);
    for (const n of nodes) n.terminate();
    await nodesConnected(cp.url, 0);
  });
});
