import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { startModelApis } from "../stand-ins/model-apis/server.mjs";
import {
  acceptTerms,
  filesUnder,
  launchTolva,
  makeHome,
  placeModels,
  saveScreenshot,
  shownText,
  shows,
  standInBinary,
  typePrompt,
  waitForText,
} from "./tolva-app.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));
const filesystemServer = join(repo, "ui/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js");
const notes = "Tolva end-to-end notes: 42 green apples.";
const localAnswer = "Your notes are about apples.";
const apiKey = "sk-e2e-9f3c1a7b5d";
const hardPrompt = "Explain why the sky is blue, step by step from first principles.";

/** Marks the first element matching `css` whose text, label or aria-label is `name`, and finds it. */
async function byName(session, css, name) {
  const found = await session.execute(
    `const [css, name] = arguments;
     document.querySelectorAll("[data-e2e]").forEach((e) => e.removeAttribute("data-e2e"));
     const named = (e) => [e.getAttribute("aria-label"), e.textContent.trim(), ...[...(e.labels ?? [])].map((l) => l.textContent.trim())];
     const el = [...document.querySelectorAll(css)].find((e) => named(e).includes(name));
     if (!el) return false;
     el.setAttribute("data-e2e", "1");
     return true;`,
    [css, name],
  );
  assert.ok(found, `no ${css} named "${name}"; the window shows:\n${await shownText(session)}`);
  return session.find('[data-e2e="1"]');
}

/** Replaces the whole value of a field with `text`, as a user selecting all and typing would. */
async function retype(element, text) {
  await element.type("\uE009a\uE000\uE017");
  await element.type(text);
}

describe("the settings in the real app: a connector, its tool in a turn, and an account", () => {
  let home;
  let folder;
  let record;
  let apis;
  let app;
  before(async () => {
    home = await makeHome();
    folder = await mkdtemp(join(tmpdir(), "tolva-e2e-folder-"));
    await writeFile(join(folder, "notes.txt"), notes);
    record = join(home, "engine-requests.jsonl");
    // The engine answers the prompt about notes with a call of the connector's tool, then with text.
    await placeModels(home, {
      loadingMs: 200,
      replies: [
        { when: "notes.txt", toolCalls: [{ name: "filesystem__read_text_file", arguments: { path: join(folder, "notes.txt") } }] },
        { when: "notes.txt", content: localAnswer },
      ],
    });
    // The UI of this build sends OpenAI requests to 127.0.0.1:18401 and Anthropic ones to :18402.
    apis = await startModelApis({ port: 18401 });
    app = await launchTolva({ home, binary: standInBinary, env: { LLAMA_STAND_IN_RECORD: record } });
    const { session } = app;
    await acceptTerms(session);
    await waitForText(session, ...shows.engineReady);
  });
  after(async () => {
    await app?.quit();
    await apis?.close();
    if (home) await rm(home, { recursive: true, force: true });
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("adds the Filesystem preset pointed at a folder and tests it against the real server", async () => {
    const { session } = app;
    await (await session.find(".settings-button")).click();
    // The settings screen arrives in a chunk of its own.
    await waitForText(session, ".settings-nav", "Tools");
    await (await byName(session, ".settings-nav button", "Tools")).click();
    await (await byName(session, "button", "Add connector")).click();
    await (await byName(session, ".settings-form button", "Filesystem")).click();
    // Node runs the server installed with the UI's packages, so nothing is fetched.
    await retype(await byName(session, ".settings-form input", "Command"), process.execPath);
    await retype(await byName(session, ".settings-form textarea", "Arguments - one per line"), `${filesystemServer}\uE007${folder}`);
    await (await byName(session, ".settings-form button", "Test")).click();

    const result = await waitForText(session, ".settings-form .test-result", "Works");
    const [, count, names] = /^Works - (\d+) tools: (.+)$/.exec(result) ?? [];
    const tools = names.split(", ");
    assert.equal(Number(count), tools.length);
    for (const name of ["read_text_file", "list_directory", "write_file"]) assert.ok(tools.includes(name), result);

    await (await byName(session, ".settings-form button", "Save")).click();
    await waitForText(session, ".connector-row", `${tools.length} tools loaded: `);
    const stored = JSON.parse(await readFile(join(app.dataDir, "mcp.json"), "utf8"));
    assert.deepEqual(stored, { mcpServers: { filesystem: { command: process.execPath, args: [filesystemServer, folder] } } });
    await saveScreenshot(session, "settings-connector.png");
  });

  it("runs that connector's tool in a turn after approval, and the real result goes back to the model", async () => {
    const { session } = app;
    await (await byName(session, ".settings-button", "Back to chat")).click();
    await typePrompt(session, "What is in notes.txt in my folder?");
    await waitForText(session, ".approval-card", "read_text_file");
    await (await session.find(".approval-card button.primary")).click();
    await waitForText(session, ".answer", localAnswer);
    await (await session.find(".tool-step-line")).click();
    await waitForText(session, ".tool-step-detail", notes);

    const requests = (await readFile(record, "utf8")).trim().split("\n").map((line) => JSON.parse(line));
    const toolMessages = requests.flatMap((r) => r.messages).filter((m) => m.role === "tool");
    assert.ok(
      toolMessages.some((m) => String(m.content).includes(notes)),
      `no tool result with the file's text reached the engine: ${JSON.stringify(toolMessages)}`,
    );
  });

  it("connects an OpenAI account, which answers a hard prompt with its badge, and keeps the key out of the data directory", async () => {
    const { session } = app;
    apis.scriptOpenAi({ text: ["Sunlight scatters off air ", "molecules; blue scatters most."] });
    await (await byName(session, ".settings-button", "Settings")).click();
    await waitForText(session, ".settings-nav", "Accounts");
    await (await byName(session, ".settings-nav button", "Accounts")).click();
    await (await byName(session, '[aria-label="OpenAI"] input[type=password]', "API key")).type(apiKey);
    await (await byName(session, '[aria-label="OpenAI"] button', "Connect")).click();
    await waitForText(session, '[aria-label="OpenAI"]', "Connected · API key");
    await saveScreenshot(session, "settings-accounts.png");

    await (await byName(session, ".settings-button", "Back to chat")).click();
    await (await byName(session, ".sidebar button", "New chat")).click();
    await typePrompt(session, hardPrompt);
    await waitForText(session, ".answer", "blue scatters most.");
    assert.equal(await waitForText(session, ".route-badge", "Connected account"), "Connected account · your OpenAI account");
    const [post] = apis.posts();
    assert.equal(post.path, "/v1/chat/completions");
    assert.equal(post.headers.authorization, `Bearer ${apiKey}`);

    const files = await filesUnder(app.dataDir);
    assert.ok(files.some((f) => f.endsWith("providers.json")));
    for (const file of files) {
      const bytes = await readFile(file);
      assert.ok(!bytes.includes(apiKey), `${file} holds the key`);
    }
  });
});
