import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { startControlPlane } from "../stand-ins/control-plane/server.mjs";
import { screenSuite } from "./screen-harness.mjs";

const GB = 1024 ** 3;
const outputDir = process.env.TOLVA_SCREEN_OUTPUT ?? fileURLToPath(new URL("../../build/test-output/screens/", import.meta.url));
const READY = { termsAccepted: true, engine: { state: "ready", modelId: "qwen3-4b", baseUrl: "http://127.0.0.1:9" } };
const SETTINGS = {
  shareCompute: true,
  onlyWhilePluggedIn: true,
  onlyWhileIdle: false,
  maxGpuPercent: 40,
  maxStorageBytes: Math.round(21.4 * GB),
  maxMonthlyBandwidthBytes: 50 * GB,
  paused: false,
};
const FILESYSTEM = { id: "filesystem", command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem", "/srv/notes"], env: {}, enabled: true };

/** Opens the window and then the settings at `section` through the section panel. */
async function openSettings(screens, setup, section) {
  const opened = await screens.open({ ...READY, settings: SETTINGS, ...setup });
  const { page } = opened;
  page.setDefaultTimeout(8000);
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const nav = page.getByRole("navigation", { name: "Settings sections" });
  // The settings screen arrives in a chunk of its own.
  await nav.waitFor();
  if (section) await nav.getByRole("button", { name: section, exact: true }).click();
  return { ...opened, nav };
}

const focusedName = (page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? document.activeElement?.id);
const sentArgs = (page, command) => page.evaluate((c) => window.fakeBridge.callsOf(c), command);

describe("the settings screens", () => {
  const screens = screenSuite();

  it("save a connector with a variable whose value never shows, and keep the value through an edit", async () => {
    const { page, context, errors } = await openSettings(screens, {}, "Tools");
    await page.getByText("No connectors yet. Add one to give Tolva tools beyond the built-ins.").waitFor();
    await page.getByRole("button", { name: "Add connector" }).click();
    const form = page.getByRole("form", { name: "New connector" });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("placeholder")), "filesystem");
    await form.getByLabel("Name").fill("Search Tool");
    await form.getByLabel("Command").fill("  /opt/search/bin/serve ");
    await form.getByLabel("Arguments - one per line").fill("--stdio\n\n --verbose ");
    await form.getByRole("button", { name: "Add variable" }).click();
    await form.getByLabel("Variable 1 name").fill("API_KEY");
    await form.getByLabel("Variable 1 value").fill("s3cret-value");
    await form.getByRole("button", { name: "Save" }).click();

    const row = page.getByRole("listitem", { name: "search-tool" });
    await row.getByText("API_KEY=••••••").waitFor();
    assert.equal(await row.getByText("/opt/search/bin/serve --stdio --verbose").count(), 1);
    assert.equal(await form.count(), 0);
    assert.equal(await focusedName(page), "Add connector");
    assert.deepEqual(await page.evaluate(() => window.storedServers()), [
      { id: "search-tool", command: "/opt/search/bin/serve", args: ["--stdio", "--verbose"], env: { API_KEY: "s3cret-value" }, enabled: true },
    ]);
    assert.ok(!(await page.locator("body").innerText()).includes("s3cret"));

    // Editing shows the stored name with a blank value; saving it blank keeps the stored value.
    await row.getByRole("button", { name: "Edit search-tool" }).click();
    const edit = page.getByRole("form", { name: "Edit search-tool" });
    const value = edit.getByLabel("Variable 1 value");
    assert.equal(await value.inputValue(), "");
    assert.equal(await value.getAttribute("placeholder"), "•••••• stored - leave blank to keep");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("placeholder")), "npx");
    await edit.getByRole("button", { name: "Save" }).click();
    await edit.waitFor({ state: "detached" });
    assert.equal(await focusedName(page), "Edit search-tool");
    assert.deepEqual((await page.evaluate(() => window.storedServers()))[0].env, { API_KEY: "s3cret-value" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("offer no change to a list before it is read, so a save cannot drop what is stored", async () => {
    const { page, context } = await screens.open({ ...READY, settings: SETTINGS, servers: [FILESYSTEM] });
    page.setDefaultTimeout(8000);
    await page.getByPlaceholder("Ask Tolva anything…").waitFor();
    await page.evaluate(() => {
      window.heldServers = window.fakeBridge.hold("mcp_get_servers");
    });
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Tools" }).click();
    await page.getByRole("heading", { name: "Connectors" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Add connector" }).count(), 0);
    assert.equal(await page.getByText("No connectors yet.", { exact: false }).count(), 0);
    await page.evaluate(() => window.heldServers.resolve([{ id: "filesystem", command: "npx", args: [], env: {}, enabled: true }]));
    await page.getByRole("button", { name: "Add connector" }).waitFor();
    await page.getByRole("listitem", { name: "filesystem" }).waitFor();
    await context.close();
  });

  it("refuse a connector name that is taken, and keep the form as typed when the save fails", async () => {
    const { page, context } = await openSettings(
      screens,
      {
        servers: [FILESYSTEM],
        connectorTools: [{ server: "filesystem", name: "read_file", description: null, inputSchema: {} }],
        testResults: { files: { ok: true, tools: ["read_file", "write_file"] } },
      },
      "Tools",
    );
    const row = page.getByRole("listitem", { name: "filesystem" });
    await row.getByText("1 tools loaded: read_file").waitFor();
    await page.getByRole("button", { name: "Add connector" }).click();
    const form = page.getByRole("form", { name: "New connector" });
    assert.equal(await form.getByRole("button", { name: "Filesystem" }).getAttribute("title"), "Read and write files under one folder you choose.");
    await form.getByRole("button", { name: "Filesystem" }).click();
    await form.getByText("A connector called filesystem already exists.").waitFor();
    assert.equal(await form.getByRole("button", { name: "Save" }).isDisabled(), true);
    assert.equal(await form.getByRole("button", { name: "Test" }).isDisabled(), true);

    await form.getByLabel("Name").fill("Files");
    assert.equal(await form.getByRole("button", { name: "Save" }).isDisabled(), false);
    await form.getByRole("button", { name: "Test" }).click();
    await form.getByRole("status").getByText("Works - 2 tools: read_file, write_file").waitFor();
    const tested = await sentArgs(page, "mcp_test_server");
    assert.deepEqual(tested.at(-1).server, { id: "files", command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem"], env: {}, enabled: true });

    await page.evaluate(() => window.fakeBridge.fail("mcp_set_servers", "Permission denied (os error 13)"));
    await form.getByRole("button", { name: "Save" }).click();
    await page.getByRole("alert").getByText("Permission denied (os error 13)").waitFor();
    assert.equal(await form.getByLabel("Name").inputValue(), "Files");
    assert.equal(await form.getByLabel("Command").inputValue(), "npx");
    assert.equal(await page.getByText("Saved to /tmp/tolva/mcp.json - you can also edit this file directly.").count(), 1);
    await context.close();
  });

  it("connecting an Anthropic account again leaves one Anthropic account, after the OpenAI one", async () => {
    const openai = { provider: "openai", authType: "api-key", apiKey: "sk-openai", connectedAt: 5 };
    const { page, context } = await openSettings(screens, { accounts: [openai] }, "Accounts");
    const anthropic = page.getByRole("group", { name: "Anthropic" });
    await page.getByRole("group", { name: "OpenAI" }).getByText("Connected · API key").waitFor();
    const connect = anthropic.getByRole("button", { name: "Connect" });
    assert.equal(await connect.isDisabled(), true);
    await anthropic.getByRole("textbox", { name: "API key" }).fill("  sk-ant-first  ");
    await connect.click();
    await anthropic.getByText("Connected · API key").waitFor();
    assert.equal(await focusedName(page), "Disconnect");
    await anthropic.getByRole("button", { name: "Disconnect" }).click();
    await anthropic.getByRole("textbox", { name: "API key" }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("type")), "password");

    await anthropic.getByRole("radio", { name: "Subscription" }).check();
    await anthropic.getByText("Run `claude setup-token` and paste the result.", { exact: false }).waitFor();
    await anthropic.getByRole("textbox", { name: "Subscription token" }).fill("sk-ant-oat-second");
    await anthropic.getByRole("button", { name: "Connect" }).click();
    await anthropic.getByText("Connected · Subscription").waitFor();

    const stored = (await sentArgs(page, "set_provider_accounts")).map((c) => c.accounts);
    assert.equal(stored.length, 3);
    assert.deepEqual(stored[0].map((a) => [a.provider, a.apiKey ?? a.token]), [["openai", "sk-openai"], ["anthropic", "sk-ant-first"]]);
    assert.deepEqual(stored[1], [openai]);
    const last = stored[2];
    assert.equal(last.filter((a) => a.provider === "anthropic").length, 1);
    assert.deepEqual(last.map((a) => a.provider), ["openai", "anthropic"]);
    assert.equal(last[1].authType, "subscription-token");
    assert.equal(last[1].token, "sk-ant-oat-second");

    // A failed store names itself in the row and keeps what was typed.
    await anthropic.getByRole("button", { name: "Disconnect" }).click();
    await page.evaluate(() => window.fakeBridge.fail("set_provider_accounts", "secret service is locked"));
    await anthropic.getByRole("radio", { name: "API key" }).check();
    await anthropic.getByRole("textbox", { name: "API key" }).fill("sk-ant-third");
    await anthropic.getByRole("button", { name: "Connect" }).click();
    await anthropic.getByRole("alert").getByText("secret service is locked").waitFor();
    assert.equal(await anthropic.getByRole("textbox", { name: "API key" }).inputValue(), "sk-ant-third");
    await context.close();
  });

  it("show a stored 21.4 GB storage limit as 21 and store whole multiples of 1024³", async () => {
    const { page, context } = await openSettings(screens, {}, "Sharing");
    const slider = page.getByRole("slider", { name: "Maximum storage" });
    await slider.waitFor();
    assert.equal(await slider.getAttribute("aria-valuetext"), "21 GB");
    assert.equal(await page.locator("output[for=slider-maxStorageBytes]").innerText(), "21 GB");
    assert.equal(await page.getByRole("slider", { name: "GPU offload limit" }).getAttribute("aria-valuetext"), "40%");

    await slider.focus();
    await page.keyboard.press("ArrowRight");
    await page.locator("output[for=slider-maxStorageBytes]", { hasText: "25 GB" }).waitFor();
    await page.keyboard.press("ArrowRight");
    await page.locator("output[for=slider-maxStorageBytes]", { hasText: "30 GB" }).waitFor();
    const saved = (await sentArgs(page, "set_settings")).map((c) => c.settings);
    assert.deepEqual(saved.map((s) => s.maxStorageBytes), [25 * GB, 30 * GB]);
    assert.ok(saved.every((s) => s.maxStorageBytes % GB === 0));
    assert.deepEqual({ ...saved[1], maxStorageBytes: SETTINGS.maxStorageBytes }, SETTINGS);

    // Pausing saves the whole record and asks for the eligibility again.
    await page.getByRole("button", { name: "Pause sharing" }).click();
    await page.getByRole("button", { name: "Resume sharing" }).waitFor();
    await page.getByText("Resuming puts this Mac back on the network, and network models back within reach.").waitFor();
    assert.equal((await sentArgs(page, "set_settings")).at(-1).settings.paused, true);
    await page.getByRole("switch", { name: "Only while computer is idle" }).check();
    await page.waitForFunction(() => window.fakeBridge.callsOf("set_settings").at(-1).settings.onlyWhileIdle === true);

    // A failed save names the failure and shows the stored value again.
    await page.evaluate(() => window.fakeBridge.fail("set_settings", "No space left on device (os error 28)"));
    const gpu = page.getByRole("slider", { name: "GPU offload limit" });
    await gpu.focus();
    await page.keyboard.press("ArrowLeft");
    await page.getByRole("alert").getByText("No space left on device (os error 28)").waitFor();
    assert.equal(await gpu.getAttribute("aria-valuetext"), "40%");
    await context.close();
  });

  it("show the organisation join error under the field and keep the code", async () => {
    const plane = await startControlPlane({ port: 0 });
    try {
      const { page, context } = await openSettings(
        screens,
        { controlPlaneUrl: plane.url, device: { deviceId: "d3vice-1234567890", registered: true } },
        "Organisation",
      );
      const field = page.getByRole("textbox", { name: "Join code" });
      const join = page.getByRole("button", { name: "Join" });
      assert.equal(await join.isDisabled(), true);
      await field.fill("TEAM-42");
      await join.click();
      const error = page.getByRole("alert");
      await error.getByText("join failed: 404").waitFor();
      assert.equal(await field.inputValue(), "TEAM-42");
      assert.equal(await field.getAttribute("aria-describedby"), await error.getAttribute("id"));
      const [fieldBox, errorBox] = [await field.boundingBox(), await error.boundingBox()];
      assert.ok(errorBox.y >= fieldBox.y + fieldBox.height, "the error is under the field");
      assert.deepEqual(await sentArgs(page, "org_set"), []);
      await context.close();
    } finally {
      await plane.close();
    }
  });

  it("on a narrow window offer the sections as a drop-down instead of the panel", async () => {
    const { page, context, nav } = await openSettings(screens, {}, null);
    const select = page.getByRole("combobox", { name: "Settings section" });
    assert.equal(await nav.isVisible(), true);
    assert.equal(await select.isVisible(), false);
    await page.setViewportSize({ width: 760, height: 760 });
    await select.waitFor({ state: "visible" });
    assert.equal(await nav.isVisible(), false);
    assert.equal(await select.inputValue(), "assistant");
    await select.selectOption({ label: "Sharing" });
    await page.getByRole("heading", { name: "Help power Tolva" }).waitFor();
    await page.setViewportSize({ width: 1100, height: 760 });
    await nav.waitFor({ state: "visible" });
    assert.equal(await nav.getByRole("button", { name: "Sharing" }).getAttribute("aria-current"), "page");
    await context.close();
  });

  it("open the section the window asks for, and write a screenshot of each", async () => {
    const { page, context, nav, errors } = await openSettings(screens, {
      agents: { agents: [{ id: "a1", name: "Chef", persona: "Plans weekly meals.", enabledTools: ["remember"], createdAt: 1 }], activeId: null },
      memory: "- Prefers metric units\n- Lives in Lyon\n",
      schedules: [{ id: "s1", prompt: "Stretch", everyMinutes: 20, lastRunMs: 1 }],
      servers: [FILESYSTEM],
      accounts: [{ provider: "openai", authType: "api-key", apiKey: "sk-x", connectedAt: 1 }],
      device: { deviceId: "a7c3e9f1d2b4", registered: false },
      telegram: { hasToken: true, tokenMasked: "123456…wxyz", enabled: true },
      org: { orgId: "org-acme", joinCode: "ACME" },
    });
    // The footer asks for Sharing while the settings are open at Assistant.
    await page.getByRole("heading", { name: "Agents" }).waitFor();
    assert.equal(await page.locator(".device-card").innerText(), "A7\nDevice a7c3e9f1\nnot registered");
    await page.locator(".sidebar-footer").click();
    await page.getByRole("heading", { name: "Help power Tolva" }).waitFor();

    await mkdir(outputDir, { recursive: true });
    const expected = {
      Assistant: "Templates",
      Accounts: "Connected accounts",
      Tools: "Connectors",
      Channels: "Telegram",
      "Memory & Schedules": "Scheduled tasks",
      Sharing: "Help power Tolva",
      Organisation: "Organisation",
    };
    for (const [label, heading] of Object.entries(expected)) {
      await nav.getByRole("button", { name: label, exact: true }).click();
      await page.getByRole("heading", { name: heading, exact: true }).waitFor();
      const file = join(outputDir, `settings-${label.toLowerCase().replace(/[^a-z]+/g, "-")}.png`);
      const unlabelled = await page.evaluate(() =>
        [...document.querySelectorAll(".settings button, .settings input, .settings select, .settings textarea, .settings [tabindex='0']")]
          .filter((e) => !e.getAttribute("aria-label") && !e.getAttribute("aria-labelledby") && !(e.labels?.length > 0))
          .filter((e) => !(e.tagName === "BUTTON" && e.textContent.trim() !== ""))
          .map((e) => e.outerHTML),
      );
      assert.deepEqual(unlabelled, [], `unlabelled controls in ${label}`);
      const png = await page.screenshot({ path: file });
      // Width and height of the PNG's header: the window's own size.
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1100, 760]);
    }
    await nav.getByRole("button", { name: "Memory & Schedules" }).click();
    await page.getByText("Every 20 min").waitFor();
    await page.getByRole("button", { name: "Remove Stretch" }).click();
    await page.getByText("No scheduled tasks.").waitFor();
    assert.deepEqual(await sentArgs(page, "schedules_remove"), [{ id: "s1" }]);

    // The palette opens the section it names.
    await page.keyboard.press("Control+k");
    await page.getByPlaceholder("Search commands…").fill("open tools");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Built-in tools" }).waitFor();
    await page.getByRole("button", { name: "Back to chat" }).click();
    await page.getByPlaceholder("Ask Tolva anything…").waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe("the settings forms", () => {
  const screens = screenSuite();

  it("create an agent with a narrowed tool list, show a publishing error beside the button, and delete it", async () => {
    const { page, context } = await openSettings(screens, {}, null);
    await page.getByText("No agents yet - Tolva answers as itself.").waitFor();
    await page.getByRole("button", { name: "New agent" }).click();
    const form = page.getByRole("form", { name: "Agent" });
    const name = form.getByRole("textbox", { name: "Agent name" });
    assert.equal(await page.evaluate(() => document.activeElement?.id), await name.getAttribute("id"));
    assert.equal(await form.getByRole("button", { name: "Save" }).isDisabled(), true);
    await name.fill("   ");
    assert.equal(await form.getByRole("button", { name: "Save" }).isDisabled(), true);
    await name.fill("  Chef ");
    await form.getByRole("textbox", { name: "Persona - how this agent should behave" }).fill(" Plans weekly meals. ");
    await form.getByRole("checkbox", { name: "All tools" }).uncheck();
    await form.getByRole("checkbox", { name: "remember" }).check();
    await form.getByRole("button", { name: "Save" }).click();

    const row = page.getByRole("listitem", { name: "Chef" });
    await row.getByText("Plans weekly meals. · 1 tools").waitFor();
    assert.equal(await focusedName(page), "New agent");
    const saved = (await sentArgs(page, "agents_save")).at(-1).payload;
    assert.deepEqual(
      saved.agents.map((a) => [a.name, a.persona, a.enabledTools]),
      [["Chef", "Plans weekly meals.", ["remember"]]],
    );

    await row.getByRole("button", { name: "Publish Chef" }).click();
    const publish = page.getByRole("form", { name: "Publish Chef" });
    const description = publish.getByRole("textbox", { name: "One-line description for the library" });
    assert.equal(await page.evaluate(() => document.activeElement?.id), await description.getAttribute("id"));
    // Not in an organisation: no organisation-only box.
    assert.equal(await publish.getByRole("checkbox").count(), 0);
    await description.fill("Meal plans");
    await publish.getByRole("button", { name: "Publish" }).click();
    await publish.getByRole("alert").getByText("this device isn't registered yet").waitFor();
    assert.equal(await publish.getByRole("textbox").inputValue(), "Meal plans");
    await publish.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await focusedName(page), "Publish Chef");

    await row.getByRole("button", { name: "Delete Chef" }).click();
    await page.getByText("No agents yet - Tolva answers as itself.").waitFor();
    assert.equal(await focusedName(page), "Agents");
    assert.deepEqual((await sentArgs(page, "agents_save")).at(-1).payload, { agents: [], activeId: null });
    await context.close();
  });

  it("store and clear the Telegram bot token, and show a pairing made meanwhile", async () => {
    const { page, context } = await openSettings(screens, {}, "Channels");
    const token = page.getByLabel("Bot token");
    const save = page.getByRole("button", { name: "Save" });
    assert.equal(await save.isDisabled(), true);
    await token.fill("  123456:AAH-secret-token  ");
    await save.click();
    await page.getByText("Bot token 123…en").waitFor();
    const pairing = await page.locator(".telegram-card").innerText();
    assert.match(pairing, /Pairing code: [1-9]\d{5} - message your bot this code to pair\./);
    assert.deepEqual(await sentArgs(page, "telegram_set_config"), [{ botToken: "123456:AAH-secret-token", enabled: true }]);
    assert.ok(!(await page.locator("body").innerText()).includes("secret"));

    await page.getByRole("switch", { name: "Enabled" }).uncheck();
    await page.waitForFunction(() => window.fakeBridge.callsOf("telegram_set_config").length === 2);
    assert.deepEqual((await sentArgs(page, "telegram_set_config"))[1], { enabled: false });

    // A chat pairs over Telegram while the settings are open: the next read shows it.
    await page.evaluate(() => window.fakeBridge.bridge.telegramSetConfig({ boundChatId: 4242 }));
    await page.getByText("Paired ✓").waitFor({ timeout: 10000 });
    await page.getByRole("button", { name: "Unpair & disable" }).click();
    await token.waitFor();
    assert.equal((await sentArgs(page, "telegram_clear")).length, 1);
    await context.close();
  });

  it("clear the memory and keep focus in its block", async () => {
    const { page, context } = await openSettings(screens, { memory: "- Prefers metric units\n" }, "Memory & Schedules");
    const box = page.getByLabel("Remembered facts");
    assert.deepEqual(await box.locator(".memory-fact-text").allInnerTexts(), ["- Prefers metric units"]);
    await page.getByText("No scheduled tasks.").waitFor();
    await page.getByRole("button", { name: "Clear memory" }).click();
    await page.getByText("Nothing remembered yet.").waitFor();
    assert.deepEqual(await sentArgs(page, "memory_write"), [{ content: "" }]);
    assert.equal(await page.getByRole("button", { name: "Clear memory" }).count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Memory");
    await context.close();
  });

  it("forget one fact, keeping one remembered since the screen read the memory", async () => {
    const memory = "- Prefers metric units\n- Lives in Lyon\n- Has a cat\n";
    const { page, context } = await openSettings(screens, { memory }, "Memory & Schedules");
    const box = page.getByLabel("Remembered facts");
    await box.getByText("- Lives in Lyon").waitFor();
    // The assistant remembers something while the screen shows the older text.
    await page.evaluate(() => window.fakeBridge.bridge.memoryWrite("- Prefers metric units\n- Lives in Lyon\n- Has a cat\n- Likes jazz\n"));
    await page.getByRole("button", { name: "Forget Lives in Lyon" }).click();
    await box.getByText("- Likes jazz").waitFor();
    assert.deepEqual(await box.locator(".memory-fact-text").allInnerTexts(), ["- Prefers metric units", "- Has a cat", "- Likes jazz"]);
    // One write besides the assistant's: the text read again, without that line.
    const writes = await sentArgs(page, "memory_write");
    assert.equal(writes.length, 2);
    assert.deepEqual(writes[1], { content: "- Prefers metric units\n- Has a cat\n- Likes jazz\n" });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Memory");

    // A failed write says so and keeps the fact.
    await page.evaluate(() => window.fakeBridge.fail("memory_write", "Read-only file system (os error 30)"));
    await page.getByRole("button", { name: "Forget Has a cat" }).click();
    await page.getByRole("alert").getByText("Read-only file system (os error 30)").waitFor();
    assert.equal(await box.getByText("- Has a cat").count(), 1);
    await context.close();
  });

  it("edit a task's prompt and timing, stored in its place, and refuse a time gone by", async () => {
    const schedules = [
      { id: "s1", prompt: "Stretch", everyMinutes: 20, lastRunMs: 5 },
      { id: "s2", prompt: "Call mum", atMs: Date.now() + 86_400_000 },
    ];
    const { page, context } = await openSettings(screens, { schedules }, "Memory & Schedules");
    await page.getByText("Every 20 min").waitFor();
    await page.getByRole("button", { name: "Edit Stretch" }).click();
    const form = page.getByRole("form", { name: "Edit Stretch" });
    const prompt = form.getByRole("textbox", { name: "What Tolva should do" });
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "TEXTAREA");
    await prompt.fill("  Stand up and stretch ");
    await form.getByRole("spinbutton", { name: "Minutes between runs" }).fill("45");
    await form.getByRole("button", { name: "Save" }).click();
    await page.getByText("Every 45 min").waitFor();
    const rows = page.locator(".settings-list .settings-row .row-text > span:first-child");
    assert.deepEqual(await rows.allInnerTexts(), ["Stand up and stretch", "Call mum"]);
    const [added] = (await sentArgs(page, "schedules_add")).map((a) => a.schedule);
    assert.deepEqual({ ...added, id: "new" }, { id: "new", prompt: "Stand up and stretch", everyMinutes: 45, lastRunMs: 5 });
    assert.notEqual(added.id, "s1");
    assert.deepEqual(await sentArgs(page, "schedules_remove"), [{ id: "s1" }]);
    // The row is a new one, so focus goes back to the block's heading rather than to nowhere.
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Scheduled tasks");

    // A one-off task at a time gone by is refused, and nothing is stored.
    await page.getByRole("button", { name: "Edit Call mum" }).click();
    const once = page.getByRole("form", { name: "Edit Call mum" });
    await once.getByLabel("Date and time of the run").fill("2020-01-01T09:00");
    await once.getByRole("button", { name: "Save" }).click();
    await once.getByRole("alert").getByText("Pick a time that is still to come.").waitFor();
    assert.equal((await sentArgs(page, "schedules_add")).length, 1);
    await once.getByRole("button", { name: "Cancel" }).click();
    await once.waitFor({ state: "detached" });
    assert.equal(await page.getByText("Once at ", { exact: false }).count(), 1);
    await context.close();
  });

  it("show this month's bytes served against the monthly limit", async () => {
    const { page, context } = await screens.open({ ...READY, settings: SETTINGS });
    page.setDefaultTimeout(8000);
    await page.getByPlaceholder("Ask Tolva anything…").waitFor();
    await page.evaluate(() =>
      window.fakeBridge.handle("usage_get", () => ({ monthStart: "2027-01", bytesServed: 3.5 * 1024 ** 3, modelBytes: 0 })),
    );
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Sharing" }).click();
    await page.getByText("This month: 3.5 GB of 50 GB served").waitFor();
    const meter = await page.locator(".bandwidth-meter span").evaluate((e) => e.style.width);
    assert.equal(meter, "7%");
    await context.close();
  });
});
