import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";
import { overflowingElements } from "../e2e/page-scripts.mjs";
import { startLlamaServer } from "../stand-ins/llama-server/server.mjs";
import { screenSuite } from "./screen-harness.mjs";

// A new user's first look on Linux: no engine, a control plane that does not answer, a device not
// yet registered, in an 1100×735 window. Nothing may be cut or run out of its box.
const outputDir = process.env.TOLVA_SCREEN_OUTPUT ?? fileURLToPath(new URL("../../build/test-output/screens/", import.meta.url));
const home = "/home/someone-with-a-long-name/.local/share/dev.tolva.desktop";
const NO_ENGINE = {
  state: "error",
  detail: `no llama-server found and no engine archive is pinned for this platform; looked in $TOLVA_LLAMA_SERVER, ${home}/engine/llama-server, /usr/local/bin/llama-server, /usr/bin/llama-server; install llama-server there or set TOLVA_LLAMA_SERVER to its path`,
};
const SIZE = { width: 1100, height: 735 };
const SECTIONS = ["Assistant", "Accounts", "Tools", "Channels", "Memory & Schedules", "Sharing", "Organisation"];

async function checkFits(page, name) {
  await mkdir(outputDir, { recursive: true });
  await page.screenshot({ path: join(outputDir, `fit-${name}.png`) });
  assert.deepEqual(await page.evaluate(overflowingElements), [], `cut or overflowing on ${name}`);
}

describe("every screen fits a 1100×735 window with the engine error showing", () => {
  const screens = screenSuite();

  it("the terms", async () => {
    const { page, context } = await screens.open({ termsAccepted: false, engine: NO_ENGINE });
    await page.setViewportSize(SIZE);
    await page.getByRole("button", { name: "Agree and start using Tolva" }).waitFor();
    await checkFits(page, "terms");
    await context.close();
  });

  it("the chat, the palette and each settings section", async () => {
    const { page, context, errors } = await screens.open({
      termsAccepted: true,
      engine: NO_ENGINE,
      controlPlaneUrl: "http://127.0.0.1:9/control",
      memory: `- Prefers metric units\n- Keeps notes in ${home}/notes/a-folder-name-that-goes-on-without-a-break\n`,
      schedules: [{ id: "s1", prompt: "Summarise what is on for the day, every morning, in a short list", everyMinutes: 1440, lastRunMs: 1 }],
      servers: [{ id: "filesystem", command: "npx", args: ["-y", "@modelcontextprotocol/server-filesystem", `${home}/a/long/folder/to/share`], env: {}, enabled: true }],
    });
    page.setDefaultTimeout(8000);
    await page.setViewportSize(SIZE);
    await page.locator(".sidebar-footer", { hasText: "Engine error: " }).waitFor();
    assert.equal(await page.locator(".status-engine").innerText(), `Engine error: ${NO_ENGINE.detail}`);
    await checkFits(page, "chat");

    await page.keyboard.press("Control+k");
    await page.getByPlaceholder("Search commands…").waitFor();
    await checkFits(page, "palette");
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const nav = page.getByRole("navigation", { name: "Settings sections" });
    await nav.waitFor();
    // Not the first letters of a stand-in word for the id the device does not have yet.
    assert.equal(await page.locator(".device-card").innerText(), "–\nThis device\nnot registered");
    const templatesError = page.getByText("Couldn’t load templates: ", { exact: false });
    await templatesError.waitFor();
    assert.match(await templatesError.innerText(), /^Couldn’t load templates: .+ - http:\/\/127\.0\.0\.1:9\/control\/v1\/templates did not answer$/);
    for (const section of SECTIONS) {
      await nav.getByRole("button", { name: section, exact: true }).click();
      await page.locator(`.settings-section[data-section]`).waitFor();
      await page.getByRole("heading").first().waitFor();
      await checkFits(page, `settings-${section.toLowerCase().replace(/[^a-z]+/g, "-")}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("a conversation whose question and answer hold long unbroken paths, a table and code", async () => {
    const path = `${home}/projects/an-unusually-long-folder-name-without-any-break/and-a-file.txt`;
    const answer = [
      `The file is at ${path}, or https://example.org/${"a".repeat(140)}.`,
      "",
      "| Name | Path |",
      "| --- | --- |",
      `| notes | ${path} |`,
      "",
      "```sh",
      `cat ${path} | grep --fixed-strings ${"x".repeat(120)}`,
      "```",
    ].join("\n");
    const llama = await startLlamaServer({ port: 0, script: [{ content: answer }] });
    try {
      const { page, context, errors } = await screens.open({ termsAccepted: true, engine: { state: "ready", baseUrl: llama.baseUrl } });
      page.setDefaultTimeout(8000);
      await page.setViewportSize(SIZE);
      const input = page.getByPlaceholder("Ask Tolva anything…");
      await input.fill(`Where is ${path}?`);
      await input.press("Enter");
      await page.getByText("Local · your Mac").waitFor();
      await checkFits(page, "conversation");
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      await llama.close();
    }
  });
});
