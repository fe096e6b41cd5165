import assert from "node:assert/strict";
import { after, describe, it } from "node:test";
import { startLlamaServer } from "../stand-ins/llama-server/server.mjs";
import { axeViolations } from "./axe-check.mjs";
import { screenSuite } from "./screen-harness.mjs";

const SECTIONS = ["Assistant", "Accounts", "Tools", "Channels", "Memory & Schedules", "Sharing", "Organisation"];
const ENGINE_ERROR = { state: "error", detail: "no llama-server found" };

async function expectNoViolations(page, screen) {
  const found = await axeViolations(page);
  assert.deepEqual(found, [], `axe-core on ${screen}:\n  ${found.join("\n  ")}`);
}

describe("every screen passes the axe-core rules", () => {
  const screens = screenSuite();

  it("the terms", async () => {
    const { page, context, errors } = await screens.open({ termsAccepted: false });
    await page.getByRole("button", { name: "Agree and start using Tolva" }).waitFor();
    await expectNoViolations(page, "the terms");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("the empty chat with an engine error, the palette and the search", async () => {
    const { page, context, errors } = await screens.open({ termsAccepted: true, engine: ENGINE_ERROR });
    page.setDefaultTimeout(8000);
    await page.locator(".sidebar-footer", { hasText: "Engine error" }).waitFor();
    await expectNoViolations(page, "the empty chat");
    await page.keyboard.press("Control+k");
    await page.getByPlaceholder("Search commands…").waitFor();
    await expectNoViolations(page, "the palette");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Search conversations" }).click();
    await page.getByPlaceholder("Search conversations…").waitFor();
    await expectNoViolations(page, "the search");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("a conversation with an approval card, then its answer, and a search that finds it", async () => {
    const llama = await startLlamaServer({
      port: 0,
      script: [
        { content: "<think>A preference.</think>", toolCalls: [{ name: "remember", arguments: { fact: "Metric" } }] },
        { content: "Noted: **metric**.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```python\nprint(42)\n```" },
      ],
    });
    const { page, context, errors } = await screens.open({
      termsAccepted: true,
      engine: { state: "ready", modelId: "qwen3-4b", baseUrl: llama.baseUrl },
    });
    after(() => llama.close());
    page.setDefaultTimeout(10000);
    const input = page.getByPlaceholder("Ask Tolva anything…");
    await input.fill("Remember that I prefer metric units");
    await input.press("Enter");
    const card = page.getByRole("group", { name: "Tool approval" });
    await card.waitFor();
    await expectNoViolations(page, "the approval card");
    const announcer = page.getByTestId("answer-announcer");
    assert.equal(await announcer.textContent(), "");
    await card.getByRole("button", { name: "Allow", exact: true }).click();
    await page.getByText("Local · your Mac").waitFor();
    await expectNoViolations(page, "the answered conversation");
    // The answer is said once, whole, by a polite region; the streamed text is in no live region.
    assert.equal(await announcer.getAttribute("aria-live"), "polite");
    assert.match(await announcer.textContent(), /^Tolva answered: Noted: \*\*metric\*\*\./);
    const live = '[aria-live], [role="status"], [role="log"], [role="alert"]';
    assert.equal(await page.locator(".answer").evaluate((el, css) => el.closest(css), live), null);
    await page.getByRole("button", { name: "Search conversations" }).click();
    await page.getByPlaceholder("Search conversations…").fill("metric");
    await page.locator(".search-hits mark").first().waitFor();
    await expectNoViolations(page, "the search with matches");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("each settings section", async () => {
    const { page, context, errors } = await screens.open({
      termsAccepted: true,
      engine: ENGINE_ERROR,
      memory: "- Prefers metric units\n",
      schedules: [{ id: "s1", prompt: "Summarise the day", everyMinutes: 1440, lastRunMs: 1 }],
      servers: [{ id: "filesystem", command: "npx", args: ["-y", "server"], env: {}, enabled: true }],
    });
    page.setDefaultTimeout(8000);
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const nav = page.getByRole("navigation", { name: "Settings sections" });
    await nav.waitFor();
    for (const section of SECTIONS) {
      await nav.getByRole("button", { name: section, exact: true }).click();
      await page.locator(".settings-section[data-section]").waitFor();
      await page.getByRole("heading").first().waitFor();
      await expectNoViolations(page, `the ${section} settings`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
});
