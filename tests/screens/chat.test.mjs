import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { startLlamaServer } from "../stand-ins/llama-server/server.mjs";
import { screenSuite } from "./screen-harness.mjs";

const PROMPT = "Remember that I prefer metric units";
const remember = (fact) => ({ name: "remember", arguments: { fact } });

async function memoryWrites(page) {
  return page.evaluate(() => window.fakeBridge.callsOf("memory_write").map((a) => a.content));
}

describe("a turn against the local engine", () => {
  const screens = screenSuite();

  async function chatWith(script) {
    const llama = await startLlamaServer({ port: 0, script });
    const screen = await screens.open({
      termsAccepted: true,
      engine: { state: "ready", modelId: "qwen3-4b", baseUrl: llama.baseUrl },
    });
    screen.page.setDefaultTimeout(10000);
    const input = screen.page.getByPlaceholder("Ask Tolva anything…");
    await input.fill(PROMPT);
    await input.press("Enter");
    return { ...screen, llama };
  }

  const decisions = [
    { button: "Allow", written: ["- Prefers metric units\n"], row: "Prefers metric units", modelReads: "Remembered: Prefers metric units" },
    { button: "Deny", written: [], row: "Denied - not run", modelReads: "The user denied this tool call." },
  ];
  for (const c of decisions) {
    it(`streams reasoning, an approval card answered "${c.button}", the answer and its badge`, async () => {
      const { page, context, errors, llama } = await chatWith([
        { content: "<think>The user states a preference.</think>", toolCalls: [remember("Prefers metric units")] },
        { content: "Noted, I'll use **metric** units.\n\n```python\nprint(42)\n```" },
      ]);
      const card = page.getByRole("group", { name: "Tool approval" });
      await card.waitFor();
      assert.match(await card.innerText(), /Tolva wants to run remember/);
      assert.match(await card.innerText(), /Writes a lasting fact to Tolva's memory/);
      assert.match(await card.locator("pre").innerText(), /"fact": "Prefers metric units"/);
      // While the card waits, the answer and its cursor are hidden and no counter runs.
      assert.equal(await page.locator(".answer").count(), 0);
      assert.equal(await page.getByRole("status").locator(".status-activity").innerText(), "Waiting for your approval");
      assert.deepEqual(await memoryWrites(page), []);

      await card.getByRole("button", { name: c.button, exact: true }).click();
      await page.getByText("Local · your Mac").waitFor();

      assert.deepEqual(await memoryWrites(page), c.written);
      assert.equal(await card.count(), 0);
      assert.match(await page.locator(".tool-step").innerText(), new RegExp(c.row));
      const toolMessage = llama.requests[1].messages.find((m) => m.role === "tool");
      assert.ok(toolMessage.content.startsWith(c.modelReads), toolMessage.content);

      const answer = page.locator(".answer");
      assert.equal(await answer.locator("strong").innerText(), "metric");
      assert.equal(await answer.locator(".code-language").innerText(), "python");
      assert.equal(await answer.locator(".code-copy").innerText(), "Copy");
      assert.equal(await answer.locator(".code-block code").innerText(), "print(42)");
      assert.equal(await page.locator(".cursor").count(), 0);

      const fold = page.locator(".reasoning-toggle");
      assert.match(await fold.innerText(), /^Thought (for \d|about this)/);
      assert.equal(await page.getByText("The user states a preference.").count(), 0);
      await fold.click();
      await page.getByText("The user states a preference.").waitFor();

      assert.equal(await page.locator(".user-bubble").innerText(), PROMPT);
      assert.deepEqual(errors, []);
      await context.close();
      await llama.close();
    });
  }

  it("shows a Markdown table as a table: one row per line, columns lined up, read as cells", async () => {
    const { page, context, errors, llama } = await chatWith([{ content: "| name | value |\n|---|--:|\n| alpha | 1 |\n| beta | 22 |" }]);
    await page.getByText("Local · your Mac").waitFor();
    const table = page.getByRole("table");
    assert.deepEqual(await table.getByRole("columnheader").allInnerTexts(), ["name", "value"]);
    assert.deepEqual(await table.getByRole("cell").allInnerTexts(), ["alpha", "1", "beta", "22"]);
    // Copied as text, the cells keep their tabs and the rows their lines.
    assert.equal(await table.innerText(), "name\tvalue\nalpha\t1\nbeta\t22");
    const cell = (name) => table.getByRole("cell", { name, exact: true });
    const [header, alpha, one, beta, wide] = await Promise.all(
      [table.getByRole("columnheader", { name: "value" }), cell("alpha"), cell("1"), cell("beta"), cell("22")].map((l) => l.boundingBox()),
    );
    assert.equal(alpha.y, one.y);
    assert.ok(beta.y > alpha.y);
    assert.ok(alpha.y > header.y);
    assert.deepEqual([one.x, one.width], [wide.x, wide.width]);
    assert.deepEqual([header.x, header.width], [wide.x, wide.width]);
    assert.equal(await cell("22").evaluate((element) => getComputedStyle(element).textAlign), "right");
    assert.deepEqual(errors, []);
    await context.close();
    await llama.close();
  });

  it('"Allow for this conversation" lets the same tool run again in the turn without asking', async () => {
    const { page, context, llama } = await chatWith([
      { toolCalls: [remember("Prefers metric units")] },
      { toolCalls: [remember("Lives in Lisbon")] },
      { content: "Both noted." },
    ]);
    await page.getByRole("button", { name: "Allow for this conversation" }).click();
    await page.getByText("Local · your Mac").waitFor();
    assert.deepEqual(await memoryWrites(page), ["- Prefers metric units\n", "- Prefers metric units\n- Lives in Lisbon\n"]);
    assert.equal(await page.locator(".tool-step.status-done").count(), 2);
    assert.equal(await page.locator(".messages").getByText("Both noted.").count(), 1);
    await context.close();
    await llama.close();
  });
});
