// The real app (stand-in engine) as the first node of the real tolva-control-plane: it
// registers and heartbeats, holds its node connection, answers a consumer's streamed request,
// shows that it contributes, joins an organisation made by the administration command, and
// publishes templates that only the right devices are shown.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { postJson, readEvents, registerDevice, startService } from "../control-plane/service-process.mjs";
import {
  acceptTerms,
  commandValue,
  controlPlaneBinary,
  launchTolva,
  makeHome,
  placeModels,
  shareFromTheStart,
  shows,
  waitForText,
} from "./tolva-app.mjs";

const policy = {
  allowPublicMesh: false,
  allowProviderAccounts: true,
  modelAllowlist: ["qwen3-8b-q4"],
  regionPin: "eu-west",
  maxQualityTier: "standard",
};

/** Marks the first element matching `css` whose label or text is `name`, and answers it. */
async function byName(session, css, name) {
  const found = await session.execute(
    `const [css, name] = arguments;
     document.querySelectorAll("[data-e2e]").forEach((e) => e.removeAttribute("data-e2e"));
     const named = (e) => [e.getAttribute("aria-label"), e.textContent.trim()];
     const el = [...document.querySelectorAll(css)].find((e) => named(e).includes(name));
     if (!el) return false;
     el.setAttribute("data-e2e", "1");
     return true;`,
    [css, name],
  );
  if (!found) throw new Error(`nothing named "${name}" in ${css}`);
  return session.find('[data-e2e="1"]');
}

const click = async (session, css, name) => (await byName(session, css, name)).click();

describe("the app as a node of the real control plane", () => {
  let home;
  let cp;
  before(async () => {
    home = await makeHome();
    await placeModels(home);
    // Sharing is on from the first heartbeat.
    await shareFromTheStart(home);
    cp = await startService([], { binary: controlPlaneBinary });
  });
  after(async () => {
    await cp?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });

  it(
    "registers, serves a consumer, contributes, joins an organisation and shares templates",
    { timeout: 180000 },
    async () => {
      const app = await launchTolva({ env: { TOLVA_CONTROL_PLANE_URL: cp.url }, home });
      try {
        const { session } = app;
        await acceptTerms(session);
        await waitForText(session, ...shows.engineReady);

        // 1. The app registered and its signed heartbeat was accepted.
        await cp.logged(/ request POST \/v1\/devices\/heartbeat 200 /);
        const device = await commandValue(session, "get_device_info");
        assert.equal(device.registered, true);
        const listed = (await cp.admin("devices", "list")).find((l) => l.startsWith(device.deviceId));
        assert.match(listed, new RegExp(`^${device.deviceId}\\t${device.deviceId}\\t-\\t\\w+\\tyes\\t\\d+$`));

        // 2. Its node connection was accepted.
        await cp.logged(new RegExp(`node connected device=${device.deviceId}$`));

        // 3. A consumer with a key of the app's account gets the answer of the app's engine, piece
        // by piece, and the usage is counted for both sides (here the same account).
        const [key] = await cp.admin("keys", "create", "--account", device.deviceId);
        const { modelId } = await commandValue(session, "engine_status");
        const res = await fetch(`${cp.url}/v1/chat/completions`, {
          method: "POST",
          headers: { "content-type": "application/json", authorization: `Bearer ${key}` },
          body: JSON.stringify({
            model: modelId,
            stream: true,
            messages: [{ role: "user", content: "Count the lanterns" }],
          }),
        });
        assert.equal(res.status, 200);
        const events = await readEvents(res);
        assert.equal(events.at(-1).data, "[DONE]");
        const chunks = events.slice(0, -1).map((e) => JSON.parse(e.data));
        const pieces = chunks.map((c) => c.choices[0].delta.content).filter((p) => p !== undefined);
        assert.ok(pieces.length > 1, `${pieces.length} pieces`);
        assert.equal(pieces.join(""), "You said: Count the lanterns");
        const counted = chunks.at(-1).usage;
        assert.deepEqual(counted, {
          prompt_tokens: Math.ceil("Count the lanterns".length / 4),
          completion_tokens: pieces.length,
          total_tokens: Math.ceil("Count the lanterns".length / 4) + pieces.length,
        });
        const usage = JSON.parse((await cp.admin("accounts", "usage", device.deviceId))[0]);
        assert.deepEqual(usage, {
          consumedInputTokens: counted.prompt_tokens,
          consumedOutputTokens: counted.completion_tokens,
          servedInputTokens: counted.prompt_tokens,
          servedOutputTokens: counted.completion_tokens,
        });

        // Two agents to publish later, one for everyone and one for the organisation only.
        const agent = (name) => ({
          id: randomUUID(),
          name,
          persona: `You are ${name}.`,
          enabledTools: null,
          createdAt: Date.now(),
        });
        await commandValue(session, "agents_save", {
          payload: { agents: [agent("Open Helper"), agent("Inside Helper")], activeId: null },
        });

        // 4. With sharing on, the Sharing section and the device card say so.
        await (await session.find(".settings-button")).click();
        await waitForText(session, ".settings-nav", "Sharing");
        await click(session, ".settings-nav button", "Sharing");
        await waitForText(session, ".status-card", "Contributing");
        await waitForText(session, ".status-card", "This Mac shares spare compute");
        await waitForText(session, ".device-card", `Device ${device.deviceId.slice(0, 8)}`);
        await waitForText(session, ".device-card", "registered with the network");

        // 5. A join code made by the administration command joins the organisation, and its
        // policy lines show.
        const policyFile = join(home, "policy.json");
        await writeFile(policyFile, JSON.stringify(policy));
        const [orgId, joinCode] = await cp.admin("orgs", "create", "Lantern Works", "--policy", policyFile);
        await click(session, ".settings-nav button", "Organisation");
        await (await session.find(".inline-form input")).type(`  ${joinCode} `);
        await click(session, ".inline-form button", "Join");
        await waitForText(session, ".settings-body", `Joined ${orgId}`);
        for (const line of [
          "Public mesh: off",
          "Provider accounts: allowed",
          "Models: qwen3-8b-q4",
          "Region: eu-west",
          "Max quality tier: standard",
        ]) {
          await waitForText(session, ".policy-lines", line);
        }

        // 6. Templates published from the app: the organisation-only one is listed to another
        // device of the organisation and to no device outside it.
        await click(session, ".settings-nav button", "Assistant");
        await click(session, "button", "Publish Inside Helper");
        await (await session.find(".settings-form .check-line input")).click();
        await click(session, ".settings-form button", "Publish");
        await cp.logged(/ request POST \/v1\/templates 201 /);
        await click(session, "button", "Publish Open Helper");
        await click(session, ".settings-form button", "Publish");
        await cp.logged(/ request POST \/v1\/templates 201 /, 2);

        const colleague = await registerDevice(cp.url);
        const stamp = Date.now();
        const joined = await postJson(`${cp.url}/v1/orgs/join`, {
          deviceId: colleague.deviceId,
          joinCode,
          timestamp: stamp,
          signature: colleague.key.sign(`tolva-org-join|${colleague.deviceId}|${stamp}|${joinCode}`),
        });
        assert.equal(joined.json.orgId, orgId);
        const stranger = await registerDevice(cp.url);
        assert.deepEqual(await templates(colleague.deviceId), ["Inside Helper", "Open Helper"]);
        assert.deepEqual(await templates(stranger.deviceId), ["Open Helper"]);
        assert.deepEqual(await templates(), ["Open Helper"]);
        const inside = (
          await (await fetch(`${cp.url}/v1/templates?deviceId=${colleague.deviceId}`)).json()
        ).templates.find((t) => t.name === "Inside Helper");
        assert.equal(inside.persona, "You are Inside Helper.");
        assert.equal(inside.installs, 0);

        // Nothing the service logged carries the conversation or the key.
        assert.ok(!cp.log.some((l) => l.includes("Count the lanterns") || l.includes(key) || l.includes(joinCode)));
      } finally {
        await app.quit();
      }

      async function templates(deviceId) {
        const query = deviceId ? `?deviceId=${encodeURIComponent(deviceId)}` : "";
        const { templates: list } = await (await fetch(`${cp.url}/v1/templates${query}`)).json();
        return list.map((t) => t.name).sort();
      }
    },
  );
});
