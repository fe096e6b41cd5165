// The real service on a real PostgreSQL server: the same routes as on SQLite, and a database
// that restarts while heartbeats arrive.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startPostgres } from "./postgres-process.mjs";
import { postJson, registerDevice, startService } from "./service-process.mjs";

async function metric(url, name) {
  const res = await fetch(`${url}/metrics`);
  const text = await res.text();
  const line = text.split("\n").find((l) => l.startsWith(`${name} `));
  return Number(line?.split(" ")[1]);
}

// Every request here comes from one address and each device heartbeats without pause: the
// limits are not what is tested.
const LIMITS = [
  "--requests-per-minute",
  "1000000",
  "--register-per-minute",
  "1000000",
  "--device-requests-per-minute",
  "1000000",
];

describe("the service on PostgreSQL", () => {
  let dir, pg, cp;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), "tolva-cp-pg-"));
    pg = await startPostgres({ dir });
    cp = await startService(LIMITS, {
      database: pg.url,
    });
  });
  after(async () => {
    await cp?.stop();
    await pg?.stop();
    await rm(dir, { recursive: true, force: true });
  });

  test("devices, keys and accounts live in the database", async () => {
    const device = await registerDevice(cp.url);
    assert.equal((await device.heartbeat()).status, 200);
    const [key] = await cp.admin("keys", "create", "--account", device.deviceId);
    assert.match(key, /\S{20,}/);
    const listed = await cp.admin("devices", "list");
    assert.ok(
      listed.some((line) => line.includes(device.deviceId)),
      listed.join("\n"),
    );
    // A second service on the same database knows the device at once.
    const other = await startService([], { database: pg.url });
    try {
      assert.equal((await device.heartbeat()).status, 200);
      const res = await postJson(`${other.url}/v1/devices/heartbeat`, device.heartbeatBody());
      assert.equal(res.status, 200, res.text);
    } finally {
      await other.stop();
    }
  });

  test("two services on one database share each limit's buckets", async () => {
    // A minute's allowance of 1 comes in bursts of 20: the 21st request within the test is
    // refused, whichever service gets it.
    const open = ["--requests-per-minute", "1000000", "--register-per-minute", "1000000"];
    const cases = [
      {
        limit: "per address",
        args: [...open.slice(2), "--requests-per-minute", "1"],
        setUp: async () => {},
        send: (url) => fetch(`${url}/v1/templates`),
      },
      {
        limit: "per device",
        args: [...open, "--device-requests-per-minute", "1"],
        setUp: (url) => registerDevice(url),
        send: (url, device) => postJson(`${url}/v1/devices/heartbeat`, device.heartbeatBody()),
      },
      {
        limit: "per consumer key",
        args: [...open, "--key-requests-per-minute", "1"],
        setUp: async (url, service) => {
          const device = await registerDevice(url);
          const [key] = await service.admin("keys", "create", "--account", device.deviceId);
          return key;
        },
        send: (url, key) => fetch(`${url}/v1/models`, { headers: { authorization: `Bearer ${key}` } }),
      },
    ];
    for (const [i, { limit, args, setUp, send }] of cases.entries()) {
      const database = await pg.createDatabase(`shared_limits_${i}`);
      const a = await startService(args, { database });
      const b = await startService(args, { database });
      try {
        const state = await setUp(a.url, a);
        const statuses = [];
        for (let n = 0; n < 21; n++) statuses.push((await send([a, b][n % 2].url, state)).status);
        assert.deepEqual(statuses, [...Array(20).fill(200), 429], limit);
      } finally {
        await a.stop();
        await b.stop();
      }
    }
  });

  test(
    "a restart of PostgreSQL while heartbeats arrive loses no device; requests meanwhile get 503",
    { timeout: 120_000 },
    async () => {
      const devices = [];
      for (let i = 0; i < 12; i++) devices.push(await registerDevice(cp.url));
      for (const d of devices) assert.equal((await d.heartbeat()).status, 200);
      const registered = await metric(cp.url, "tolva_devices_registered");

      // Each device heartbeats again and again until the restart is over.
      const seen = new Map();
      let stopping = false;
      let down = false;
      const refusedWhileDown = [];
      let everyDeviceRefused;
      const allRefused = new Promise((resolve) => (everyDeviceRefused = resolve));
      const count = (status) => seen.set(status, (seen.get(status) ?? 0) + 1);
      const loops = devices.map(async (d) => {
        while (!stopping) {
          const res = await d.heartbeat();
          count(res.status);
          if (down && res.status === 503) {
            refusedWhileDown.push(res.json?.error);
            if (refusedWhileDown.length === devices.length) everyDeviceRefused();
          }
        }
      });

      try {
        await pg.restart(async () => {
          down = true;
          // While the server is down, registration and the other routes answer 503 too.
          const reg = await postJson(`${cp.url}/v1/devices/register`, {
            publicKey: devices[0].key.publicKey,
            platform: "linux",
            role: "node",
            appVersion: "0.1.0",
          });
          assert.equal(reg.status, 503, reg.text);
          assert.equal((await fetch(`${cp.url}/metrics`)).status, 503);
          await allRefused;
          down = false;
        });
        assert.match(refusedWhileDown[0], /database is unavailable/);
        // Each device's own heartbeats go one at a time, as the app sends them: two at once
        // could arrive out of order and the older one be taken for a replay.
        stopping = true;
        await Promise.all(loops);

        // Back up: once the service has reconnected, every device's heartbeat passes again.
        for (const d of devices) {
          let res;
          for (let i = 0; i < 20000; i++) {
            res = await d.heartbeat();
            count(res.status);
            if (res.status !== 503) break;
          }
          assert.equal(res.status, 200, `${d.deviceId}: ${res.status} ${res.text}`);
        }
      } finally {
        stopping = true;
        await Promise.allSettled(loops);
      }

      // Nothing but success and 503: a 404 would have made the app register anew.
      assert.deepEqual([...seen.keys()].sort(), [200, 503], JSON.stringify([...seen]));
      assert.equal(await metric(cp.url, "tolva_devices_registered"), registered);
      assert.equal(cp.child.exitCode, null, "the service is still running");
    },
  );
});
