import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { dataDirOf, launchTolva, makeHome, outputDir, screenshot, waitForText } from "./tolva-app.mjs";

const standIn = fileURLToPath(new URL("../stand-ins/llama-server/llama-server", import.meta.url));
const modelFiles = ["Qwen3-8B-Q4_K_M.gguf", "Qwen3-4B-Instruct-2507-Q4_K_M.gguf"];
const fact = "Prefers metric units";
const answer = "Noted: you prefer metric units.";
const engineUrl = "http://127.0.0.1:8317";

// The stand-in engine answers the first turn with a call to remember and the next with text.
async function prepareModels(home) {
  const models = join(dataDirOf(home), "models");
  await mkdir(models, { recursive: true });
  const replies = { loadingMs: 300, replies: [{ toolCalls: [{ name: "remember", arguments: { fact } }] }, { content: answer }] };
  for (const file of modelFiles) {
    await writeFile(join(models, file), "GGUF stand-in model");
    await writeFile(join(models, `${file}.replies.json`), JSON.stringify(replies));
  }
}

describe("a conversation in the real app with the local engine", () => {
  let home;
  const env = { TOLVA_LLAMA_SERVER: standIn, TOLVA_CONTROL_PLANE_URL: "http://127.0.0.1:9/control" };
  before(async () => {
    home = await makeHome();
    await prepareModels(home);
  });
  after(async () => {
    await rm(home, { recursive: true, force: true });
  });

  it("accepts the terms, remembers a fact on approval and answers locally", async () => {
    const app = await launchTolva({ env, home });
    try {
      const { session } = app;
      await waitForText(session, ".terms-card button", "Agree and start using Tolva");
      await (await session.find(".terms-card button.primary")).click();
      await waitForText(session, ".sidebar-footer", "Local engine ready");

      const input = await session.find("textarea");
      await input.type("Please remember that I prefer metric units.\uE007");
      await waitForText(session, ".approval-card", "remember");
      await (await session.find(".approval-card button.primary")).click();
      await waitForText(session, ".answer", answer);
      assert.equal(await waitForText(session, ".route-badge", "Local"), "Local · your Mac");

      const memory = await readFile(join(app.dataDir, "memory.md"), "utf8");
      assert.match(memory, new RegExp(fact));

      await mkdir(outputDir, { recursive: true });
      const png = await screenshot(session);
      assert.deepEqual([...png.subarray(1, 4)], [0x50, 0x4e, 0x47]);
      await writeFile(join(outputDir, "conversation.png"), png);
    } finally {
      // At once after the answer, well within the save delay: quitting must still keep it.
      await app.quit();
    }
    // The exit path stopped the engine too.
    await assert.rejects(fetch(`${engineUrl}/health`));
  });

  it("shows the conversation again after a restart", async () => {
    const app = await launchTolva({ env, home });
    try {
      const { session } = app;
      const title = await waitForText(session, ".conversation-title", "metric");
      assert.match(title, /metric units/);
      await (await session.find(".conversation-title")).click();
      await waitForText(session, ".answer", answer);
      assert.equal(await waitForText(session, ".route-badge", "Local"), "Local · your Mac");
    } finally {
      await app.quit();
    }
  });
});
