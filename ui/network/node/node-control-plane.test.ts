import { generateKeyPairSync, sign } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import { startLlamaServer, type LlamaServer } from "../../conversation/clients/test-support/local-engine.mjs";
import { nodeAddress } from "./node-address";
import { connectOnce } from "./node-connection";
import { utf8Length } from "./node-job";
import type { NodeDeps } from "./node-types";
import { openWebSocket } from "./node-web-socket";
import { startControlPlane, type ControlPlane } from "../control-plane/test-support/control-plane.mjs";

const DEVICE = "dev-node-1";
const NOW = 1_765_000_000_000;
const FIVE_MINUTES = 5 * 60 * 1000;

function deviceKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  return {
    publicKey: publicKey.export({ format: "jwk" }).x as string,
    sign: (message: string) => sign(null, Buffer.from(message, "utf8"), privateKey).toString("base64url"),
  };
}

const key = deviceKey();
let plane: ControlPlane;
let engine: LlamaServer;
let planeTime: number;

beforeEach(async () => {
  planeTime = NOW;
  plane = await startControlPlane({ now: () => planeTime });
  plane.register(DEVICE, key.publicKey);
  engine = await startLlamaServer({ script: [{ content: "Hello from the node." }] });
});
afterEach(async () => {
  await plane.close();
  await engine.close();
});

/** How a raw client's attempt ends: the handshake's refusal status, or the close code. */
function attempt(address: string): Promise<{ refused?: number; closed?: number }> {
  return new Promise((resolve) => {
    const ws = new WebSocket(address);
    ws.on("unexpected-response", (_req, res) => {
      resolve({ refused: res.statusCode });
      ws.terminate();
    });
    ws.on("error", () => undefined);
    ws.on("close", (code) => resolve({ closed: code }));
  });
}

const address = (deviceId: string, ts: number, signature: string) => nodeAddress(plane.url, deviceId, ts, signature);
const signed = (ts: number, deviceId = DEVICE) => address(deviceId, ts, key.sign(`tolva-node-ws|${deviceId}|${ts}`));

describe("the control plane's node socket", () => {
  it.each([
    [
      "a signature by another key",
      () => address(DEVICE, NOW, deviceKey().sign(`tolva-node-ws|${DEVICE}|${NOW}`)),
      "bad signature",
    ],
    [
      "a signature over another timestamp",
      () => address(DEVICE, NOW, key.sign(`tolva-node-ws|${DEVICE}|${NOW - 1}`)),
      "bad signature",
    ],
    ["a replayed address over 5 minutes old", () => signed(NOW - FIVE_MINUTES - 1), "stale timestamp"],
    ["an address without a signature", () => signed(NOW).replace(/&sig=.*$/, ""), "bad request"],
  ])("refuses %s", async (_name, target, outcome) => {
    expect(await attempt(target())).toEqual({ refused: 401 });
    expect(plane.node.node.connections.map((c) => c.outcome)).toEqual([outcome]);
  });

  it("judges timestamps against its own clock, up to 5 minutes either way", async () => {
    for (const ts of [NOW - FIVE_MINUTES, NOW + FIVE_MINUTES]) {
      const ws = new WebSocket(signed(ts));
      await new Promise((resolve) => ws.on("open", resolve));
      ws.close();
    }
    expect(await attempt(signed(NOW + FIVE_MINUTES + 1))).toEqual({ refused: 401 });
    expect(plane.node.node.connections.map((c) => c.outcome)).toEqual(["accepted", "accepted", "stale timestamp"]);
  });

  it("closes the socket of an unknown device", async () => {
    expect(await attempt(signed(NOW, "dev-unknown"))).toEqual({ closed: 4404 });
    expect(plane.node.node.connections.map((c) => c.outcome)).toEqual(["unknown device"]);
  });

  it("has no node to dispatch to before one connects", () => {
    expect(plane.node.dispatch({ modelId: "m", payload: { messages: [], maxTokens: 1 } })).toBeNull();
  });
});

/** The node's real connection against the stand-in, with the test's device key as the back end. */
function nodeDeps(fake = new FakeBridge()): NodeDeps {
  fake
    .handle("get_device_info", () => ({ deviceId: DEVICE, registered: true }))
    .handle("get_control_plane_url", () => plane.url)
    .handle("sign_message", ({ message }) => key.sign(message))
    .handle("host_state", () => ({ onAcPower: true, idleSeconds: 600, freeDiskBytes: 1 }));
  return {
    bridge: fake.bridge,
    engineStatus: () => ({ state: "ready", modelId: "qwen3-8b", baseUrl: engine.baseUrl }),
    fetch,
    openSocket: (url, events) => openWebSocket(url, events, (u) => new WebSocket(u) as unknown as globalThis.WebSocket),
    now: () => planeTime,
    // Only single connections are made here; no wait ever ends.
    sleep: () => new Promise(() => undefined),
  };
}

describe("the node against the control plane", () => {
  it("is accepted, answers a job in order, and sees a dropped socket as closed", async () => {
    const fake = new FakeBridge();
    const deps = nodeDeps(fake);
    const ended = connectOnce(deps);
    const [accepted] = await plane.node.accepted(1);
    expect(accepted).toMatchObject({ deviceId: DEVICE, ts: String(NOW) });

    const jobId = plane.node.dispatch({
      modelId: "qwen3-8b",
      payload: { messages: [{ role: "user", content: "Hi" }], maxTokens: 32 },
    })!;
    const answers = await plane.node.answersOf(jobId);
    expect(
      answers
        .slice(0, -1)
        .map((a) => a.delta)
        .join(""),
    ).toBe("Hello from the node.");
    expect(answers.at(-1)).toEqual({
      type: "done",
      jobId,
      usage: { inputTokens: 1, outputTokens: answers.length - 1 },
    });
    expect(plane.node.node.stray).toEqual([]);
    // The month's count holds what went over the wire both ways, to the byte.
    const { toNode, fromNode } = plane.node.wireOf(jobId);
    expect(fromNode).toBeGreaterThan(utf8Length("Hello from the node."));
    await expect.poll(() => fake.callsOf("usage_add_bytes")).toEqual([{ bytes: toNode + fromNode }]);

    expect(plane.node.drop(DEVICE)).toBe(1);
    expect(await ended).toBe(5000);
  });

  it("offers the same hooks over HTTP, and the node shrugs off text that is not a job", async () => {
    const hook = (path: string, body?: unknown) =>
      fetch(
        `${plane.url}/_test/node/${path}`,
        body === undefined ? {} : { method: "POST", body: JSON.stringify(body) },
      );
    expect((await hook("dispatch", { job: { modelId: "m" } })).status).toBe(409);

    const ended = connectOnce(nodeDeps());
    const waited = await (await hook("wait?accepted=1")).json();
    expect(waited.map((c: { outcome: string }) => c.outcome)).toEqual(["accepted"]);
    expect((await hook("dispatch", { raw: "{not json" })).status).toBe(200);
    expect((await hook("dispatch", { raw: "x".repeat(2_000_000) })).status).toBe(200);
    const { jobId } = await (
      await hook("dispatch", {
        deviceId: DEVICE,
        job: { modelId: "qwen3-8b", payload: { messages: [{ role: "user", content: "Hi" }], maxTokens: 8 } },
      })
    ).json();
    const answers = await (await hook(`answers?jobId=${jobId}`)).json();
    expect(answers.map((a: { type: string }) => a.type)).toEqual([...answers.slice(0, -1).map(() => "chunk"), "done"]);
    expect(await (await hook("drop", {})).json()).toEqual({ dropped: 1 });
    expect(await ended).toBe(5000);
    expect((await (await hook("connections")).json()).length).toBe(1);
  });
});
