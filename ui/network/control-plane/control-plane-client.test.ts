import { generateKeyPairSync, sign } from "node:crypto";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { ControlPlaneDeps } from "./control-plane-types";
import { fetchEligibility } from "./fetch-eligibility";
import { fetchOrgPolicy } from "./fetch-org-policy";
import { joinOrg } from "./join-org";
import { fetchTemplates, publishTemplate } from "./templates";
import { startControlPlane, type ControlPlane } from "./test-support/control-plane.mjs";

// A device id that needs escaping in a path and a query.
const DEVICE = "dev/1 ü";
const NOW = 1_767_225_600_000;

function deviceKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  return {
    publicKey: publicKey.export({ format: "jwk" }).x as string,
    // What the back end's sign_message does: Ed25519 over the UTF-8 text, unpadded base64url.
    sign: (message: string) => sign(null, Buffer.from(message, "utf8"), privateKey).toString("base64url"),
  };
}

let plane: ControlPlane;
let fake: FakeBridge;
let deps: ControlPlaneDeps;
const key = deviceKey();

beforeAll(async () => {
  plane = await startControlPlane();
  plane.register(DEVICE, key.publicKey);
});
afterAll(() => plane.close());

beforeEach(() => {
  plane.ui.requests.length = 0;
  plane.requests.length = 0;
  plane.ui.templates.length = 0;
  plane.ui.members.clear();
  plane.ui.orgs.clear();
  plane.ui.policies.clear();
  plane.ui.eligibility = { eligible: true, reason: "sharing elsewhere", devices: 2 };
  fake = new FakeBridge();
  fake.handle("get_control_plane_url", () => plane.url);
  fake.handle("get_device_info", () => ({ deviceId: DEVICE, registered: true }));
  fake.handle("sign_message", ({ message }) => key.sign(message));
  deps = { bridge: fake.bridge, now: () => NOW };
});

const unregistered = () => fake.handle("get_device_info", () => ({ deviceId: "unregistered", registered: false }));

describe("fetchEligibility", () => {
  it("sends a signed query that the control plane accepts", async () => {
    expect(await fetchEligibility(deps)).toEqual({ eligible: true, reason: "sharing elsewhere", devices: 2 });
    expect(fake.callsOf("sign_message")).toEqual([{ message: `tolva-eligibility|${DEVICE}|${NOW}` }]);
    const [request] = plane.ui.requests;
    expect(Object.keys(request!.query)).toEqual(["deviceId", "timestamp", "signature"]);
    expect(request!.query.signature).toHaveLength(86);
  });

  it("gets none when the signature is not the device's", async () => {
    const other = deviceKey();
    fake.handle("sign_message", ({ message }) => other.sign(message));
    expect(await fetchEligibility(deps)).toBeNull();
    expect(plane.ui.requests).toHaveLength(1);
  });

  it.each<[string, unknown]>([
    ["a text for eligible", { eligible: "yes" }],
    ["not an object", [true]],
    ["a refusal", { status: 503 }],
  ])("gets none for %s", async (_name, answer) => {
    plane.ui.eligibility = answer;
    expect(await fetchEligibility(deps)).toBeNull();
  });

  it("keeps only the members it knows", async () => {
    plane.ui.eligibility = { eligible: false, reason: 7, devices: "many", extra: 1 };
    expect(await fetchEligibility(deps)).toEqual({ eligible: false });
  });

  it("fails outright when there is no signature, so the last value stays", async () => {
    fake.fail("sign_message", "no key");
    await expect(fetchEligibility(deps)).rejects.toThrow("no key");
    expect(plane.ui.requests).toEqual([]);
  });

  it("fails outright when the answer is not JSON, so the last value stays", async () => {
    plane.ui.eligibility = { status: 200, body: "<html>maintenance</html>" };
    await expect(fetchEligibility(deps)).rejects.toThrow();
  });

  it("fails outright when the control plane cannot be reached", async () => {
    const unreachable: ControlPlaneDeps = {
      bridge: { ...fake.bridge, controlPlaneUrl: async () => "http://127.0.0.1:1" },
      now: () => NOW,
    };
    await expect(fetchEligibility(unreachable)).rejects.toThrow();
  });
});

describe("an unregistered device", () => {
  it("makes no eligibility, policy or join request, and lists templates without its id", async () => {
    unregistered();
    expect(await fetchEligibility(deps)).toBeNull();
    expect(await fetchOrgPolicy(deps)).toBeNull();
    await expect(joinOrg(deps, "ABC")).rejects.toThrow("this device isn't registered yet");
    await expect(
      publishTemplate(deps, { name: "n", description: "d", persona: "p", tools: null, schedules: [] }),
    ).rejects.toThrow("this device isn't registered yet");
    expect(await fetchTemplates(deps)).toEqual([]);
    expect(plane.requests.map((r) => [r.method, r.path])).toEqual([["GET", "/v1/templates"]]);
    expect(fake.callsOf("sign_message")).toEqual([]);
  });

  it("treats a device record that cannot be read as unregistered for eligibility and templates", async () => {
    fake.fail("get_device_info", "boom");
    expect(await fetchEligibility(deps)).toBeNull();
    await fetchTemplates(deps);
    expect(plane.ui.requests.map((r) => r.query)).toEqual([{}]);
    await expect(fetchOrgPolicy(deps)).rejects.toThrow("boom");
  });
});

describe("organisations", () => {
  it("joins with the trimmed code, stores the membership, and then gets the organisation's policy", async () => {
    const policy = { allowPublicMesh: false, allowProviderAccounts: false, modelAllowlist: ["qwen"] };
    plane.ui.orgs.set("JOIN-42", { orgId: "org-7", policy });
    expect(await fetchOrgPolicy(deps)).toBeNull();

    expect(await joinOrg(deps, "  JOIN-42 \n")).toEqual({ orgId: "org-7", joinCode: "JOIN-42" });
    expect(fake.callsOf("sign_message").at(-1)).toEqual({ message: `tolva-org-join|${DEVICE}|${NOW}|JOIN-42` });
    expect(fake.callsOf("org_set")).toEqual([{ org: { orgId: "org-7", joinCode: "JOIN-42" } }]);
    const join = plane.ui.requests.find((r) => r.path === "/v1/orgs/join")!;
    expect(Object.keys(join.body)).toEqual(["deviceId", "joinCode", "timestamp", "signature"]);

    expect(await fetchOrgPolicy(deps)).toEqual(policy);
    expect(plane.ui.requests.at(-1)!.path).toBe(`/v1/devices/${encodeURIComponent(DEVICE)}/policy`);
  });

  it.each<[string, string, string]>([
    ["an empty code", "   ", "enter a join code"],
    ["an unknown code", "NOPE", "join failed: 404"],
    ["an answer without an organisation", "EMPTY", "join failed: no org returned"],
  ])("refuses %s", async (_name, code, message) => {
    plane.ui.orgs.set("EMPTY", { orgId: "" });
    await expect(joinOrg(deps, code)).rejects.toThrow(message);
    expect(fake.callsOf("org_set")).toEqual([]);
  });

  it("is refused when the join is signed with another key", async () => {
    plane.ui.orgs.set("JOIN-42", { orgId: "org-7" });
    const other = deviceKey();
    fake.handle("sign_message", ({ message }) => other.sign(message));
    await expect(joinOrg(deps, "JOIN-42")).rejects.toThrow("join failed: 401");
    expect(plane.ui.members.size).toBe(0);
  });

  it("passes on a refused policy request", async () => {
    fake.handle("get_device_info", () => ({ deviceId: "never-registered-here", registered: true }));
    await expect(fetchOrgPolicy(deps)).rejects.toThrow("policy service 404");
  });
});

describe("templates", () => {
  const template = {
    name: "Chef",
    description: "Cooks",
    persona: "You cook.",
    tools: ["calculate"],
    schedules: [],
  };

  it("publishes signed and then lists the template with its installs", async () => {
    await publishTemplate(deps, template);
    expect(fake.callsOf("sign_message")).toEqual([{ message: `tolva-template|${DEVICE}|${NOW}` }]);
    const post = plane.ui.requests[0]!;
    expect(Object.keys(post.body)).toEqual(["deviceId", "timestamp", "signature", "template"]);

    const listed = await fetchTemplates(deps);
    expect(listed).toEqual([
      {
        id: expect.any(String),
        name: "Chef",
        description: "Cooks",
        persona: "You cook.",
        tools: ["calculate"],
        schedules: [],
        installs: 0,
      },
    ]);
    expect(plane.ui.requests.at(-1)!.query).toEqual({ deviceId: DEVICE });
  });

  it("fails with the service's status when the signature is wrong", async () => {
    const other = deviceKey();
    fake.handle("sign_message", ({ message }) => other.sign(message));
    await expect(publishTemplate(deps, template)).rejects.toThrow("template service 401");
    expect(plane.ui.templates).toEqual([]);
  });

  it("names the address that did not answer", async () => {
    fake.handle("get_control_plane_url", () => "http://127.0.0.1:9/control");
    await expect(fetchTemplates(deps)).rejects.toThrow(
      /^.+ - http:\/\/127\.0\.0\.1:9\/control\/v1\/templates did not answer$/,
    );
  });

  it("fills in missing installs and schedules", async () => {
    plane.ui.templates.push({ id: "t1", name: "x", description: "x", persona: "p", tools: null });
    expect(await fetchTemplates(deps)).toEqual([
      { id: "t1", name: "x", description: "x", persona: "p", tools: null, schedules: [], installs: 0 },
    ]);
  });
});
