import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { countOf, screenSuite } from "./screen-harness.mjs";

const AGREE = "Agree and start using Tolva";

describe("terms screen and start-up", () => {
  const screens = screenSuite();

  it("a fresh install asks once, then starts the stopped engine and the background work once", async () => {
    const { page, context, errors, calls } = await screens.open({ termsAccepted: false });
    const button = page.getByRole("button", { name: AGREE });
    await button.waitFor();
    assert.equal(await page.getByRole("heading", { name: "One AI, powered by everyone" }).count(), 1);
    // Two presses as fast as the browser delivers them.
    await button.dblclick();
    await page.getByPlaceholder("Ask Tolva anything…").waitFor();
    await page.getByText("Starting local engine…").first().waitFor();

    const sent = await calls();
    assert.equal(countOf(sent, "accept_terms"), 1);
    assert.equal(countOf(sent, "start_engine"), 1);
    assert.ok(sent.indexOf("engine_status") < sent.indexOf("start_engine"));
    assert.deepEqual(await page.evaluate(() => window.backgroundStarts), ["network", "telegram"]);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("after acceptance the window opens at once and a running engine is left alone", async () => {
    const { page, context, calls } = await screens.open({
      termsAccepted: true,
      engine: { state: "starting" },
    });
    await page.getByPlaceholder("Ask Tolva anything…").waitFor();
    await page.getByText("Starting local engine…").first().waitFor();
    const sent = await calls();
    assert.equal(countOf(sent, "accept_terms"), 0);
    assert.equal(countOf(sent, "start_engine"), 0);
    assert.equal(await page.getByRole("button", { name: AGREE }).count(), 0);
    // The window's own reads go out before the terms are answered.
    for (const read of ["get_provider_accounts", "agents_get", "schedules_list", "get_settings", "mcp_list_tools"])
      assert.ok(sent.includes(read), read);
    await context.close();
  });

  it("a failed acceptance keeps the terms with the button disabled", async () => {
    const { page, context, calls } = await screens.open({ acceptFails: true });
    const button = page.getByRole("button", { name: AGREE });
    await button.click();
    await page.waitForFunction(() => window.fakeBridge.calls.some((c) => c.command === "accept_terms"));
    assert.equal(await button.isDisabled(), true);
    assert.equal(await page.getByPlaceholder("Ask Tolva anything…").count(), 0);
    assert.equal(countOf(await calls(), "start_engine"), 0);
    await context.close();
  });
});
