import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { mkdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import {
  acceptTerms,
  callCommand,
  commandValue,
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
import { freePort } from "./webdriver.mjs";
import { readFile } from "node:fs/promises";

const repo = fileURLToPath(new URL("../..", import.meta.url));
const everythingServer = join(
  repo,
  "ui/node_modules/@modelcontextprotocol/server-everything/dist/index.js",
);
const sdkServer = join(repo, "tests/connectors/remote-servers/sdk-server.mjs");
const oauthServer = join(repo, "tests/stand-ins/oauth/server.mjs");
const fakeConnector = join(
  repo,
  "tests/connectors/fake-connectors/fake-connector.mjs",
);
const testBrowser = join(repo, "tests/e2e/test-browser.mjs");
const answer = "The remote server echoed it back.";

/** Starts a server program and resolves once a line of its output contains `ready`. */
function startServer(args, { env = {}, ready, stream = "stdout" }) {
  const child = spawn(process.execPath, args, {
    env: { ...process.env, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const lines = createInterface({ input: child[stream] });
  const started = new Promise((resolve, reject) => {
    lines.on("line", (line) => {
      if (line.includes(ready)) resolve(line);
    });
    child.on("exit", (code) =>
      reject(new Error(`${args[0]} ended with ${code}`)),
    );
  });
  return { child, started };
}

/** Marks the first element matching `css` whose text or label is `name`, and finds it. */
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
  assert.ok(
    found,
    `no ${css} named "${name}"; the window shows:\n${await shownText(session)}`,
  );
  return session.find('[data-e2e="1"]');
}

describe("remote connectors in the real app", () => {
  let home;
  let record;
  let app;
  const servers = [];
  let everythingUrl;
  let oauthOrigin;
  let hungUrl;

  before(async () => {
    const port = await freePort();
    const everything = startServer([everythingServer, "streamableHttp"], {
      env: { PORT: String(port) },
      ready: "listening on port",
      stream: "stderr",
    });
    const oauth = startServer([oauthServer], { ready: "listening " });
    const hung = startServer([sdkServer, "hang"], { ready: "listening " });
    servers.push(everything.child, oauth.child, hung.child);
    await everything.started;
    everythingUrl = `http://127.0.0.1:${port}/mcp`;
    oauthOrigin = `http://127.0.0.1:${(await oauth.started).split(" ")[1]}`;
    hungUrl = `http://127.0.0.1:${(await hung.started).split(" ")[1]}/`;

    home = await makeHome();
    record = join(home, "engine-requests.jsonl");
    // The engine answers the prompt with a call of the remote server's echo tool, then with text.
    await placeModels(home, {
      loadingMs: 200,
      replies: [
        {
          when: "echo",
          toolCalls: [
            {
              name: "everything__echo",
              arguments: { message: "hello remote" },
            },
          ],
        },
        { when: "echo", content: answer },
        {
          when: "picture",
          toolCalls: [{ name: "everything__get-tiny-image", arguments: {} }],
        },
        { when: "picture", content: "That is the server's picture." },
      ],
    });
    // The desktop's default web browser, as xdg-open finds it, is the test's browser.
    await mkdir(join(home, "data", "applications"), { recursive: true });
    await mkdir(join(home, "config"), { recursive: true });
    await writeFile(
      join(home, "data", "applications", "tolva-test-browser.desktop"),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${process.execPath} ${testBrowser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
    );
    await writeFile(
      join(home, "config", "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/http=tolva-test-browser.desktop\nx-scheme-handler/https=tolva-test-browser.desktop\n",
    );
    app = await launchTolva({
      home,
      binary: standInBinary,
      env: {
        LLAMA_STAND_IN_RECORD: record,
        XDG_CONFIG_HOME: join(home, "config"),
        BROWSER: testBrowser,
      },
    });
    await acceptTerms(app.session);
    await waitForText(app.session, ...shows.engineReady);
  });
  after(async () => {
    await app?.quit();
    for (const child of servers) child.kill();
    if (home) await rm(home, { recursive: true, force: true });
  });

  async function addRemote(session, name, url) {
    await (await byName(session, "button", "Add connector")).click();
    await (
      await byName(session, ".settings-form button", "Remote server")
    ).click();
    await (await byName(session, ".settings-form input", "Name")).type(name);
    await (await byName(session, ".settings-form input", "Address")).type(url);
  }

  it("adds a remote server by its address in the Tools section; it lists its tools and one runs in a turn after approval", async () => {
    const { session } = app;
    await (await session.find(".settings-button")).click();
    await waitForText(session, ".settings-nav", "Tools");
    await (await byName(session, ".settings-nav button", "Tools")).click();
    await addRemote(session, "everything", everythingUrl);
    await (await byName(session, ".settings-form button", "Test")).click();
    const result = await waitForText(
      session,
      ".settings-form .test-result",
      "Works",
    );
    assert.match(result, /\becho\b/);
    await (await byName(session, ".settings-form button", "Save")).click();
    await waitForText(
      session,
      '.connector-row[aria-label="everything"]',
      "tools loaded: ",
    );
    await saveScreenshot(session, "settings-remote-connector.png");

    await (await byName(session, ".settings-button", "Back to chat")).click();
    await typePrompt(
      session,
      "Please echo something through the remote server.",
    );
    await waitForText(session, ".approval-card", "echo");
    await (await session.find(".approval-card button.primary")).click();
    await waitForText(session, ".answer", answer);
    const requests = (await readFile(record, "utf8"))
      .trim()
      .split("\n")
      .map((line) => JSON.parse(line));
    const toolMessages = requests
      .flatMap((r) => r.messages)
      .filter((m) => m.role === "tool");
    assert.ok(
      toolMessages.some((m) =>
        String(m.content).includes("Echo: hello remote"),
      ),
      `the remote tool's result did not reach the engine: ${JSON.stringify(toolMessages)}`,
    );
  });

  it("shows an image a remote tool returned in the chat", async () => {
    const { session } = app;
    await (await byName(session, ".sidebar button", "New chat")).click();
    await typePrompt(session, "Show me the picture from the remote server.");
    await waitForText(session, ".approval-card", "get-tiny-image");
    await (await session.find(".approval-card button.primary")).click();
    await waitForText(session, ".answer", "That is the server's picture.");
    const shown = await session.execute(
      `const img = document.querySelector(".tool-step-image");
       return img && { width: img.naturalWidth, alt: img.alt, src: img.src.slice(0, 22) };`,
    );
    assert.ok(
      shown,
      `no image in the chat; the window shows:\n${await shownText(session)}`,
    );
    assert.ok(shown.width > 0, "the image did not decode");
    assert.equal(shown.src, "data:image/png;base64,");
    await saveScreenshot(session, "chat-tool-image.png");
    // The model read what the image is, not its bytes.
    const requests = (await readFile(record, "utf8"))
      .trim()
      .split("\n")
      .map((line) => JSON.parse(line));
    const toolMessages = requests
      .flatMap((r) => r.messages)
      .filter((m) => m.role === "tool");
    const last = String(toolMessages[toolMessages.length - 1]?.content);
    assert.match(last, /\[image image\/png, \d+ bytes\]/);
    assert.ok(
      last.length < 2000,
      `the tool message carried the image's bytes: ${last.slice(0, 200)}`,
    );
  });

  it("signs in to a protected server through the loopback redirect, and keeps its token only in the credential store", async () => {
    const { session } = app;
    await (await session.find(".settings-button")).click();
    await (await byName(session, ".settings-nav button", "Tools")).click();
    await addRemote(session, "protected", `${oauthOrigin}/mcp`);
    await (await byName(session, ".settings-form button", "Save")).click();
    await waitForText(
      session,
      '.connector-row[aria-label="protected"]',
      "Sign in",
    );
    await (await byName(session, "button", "Sign in to protected")).click();
    await waitForText(
      session,
      '.connector-row[aria-label="protected"]',
      "1 tools loaded: whoami",
    );
    await waitForText(
      session,
      '.connector-row[aria-label="protected"]',
      "Sign out",
    );

    const log = await (await fetch(`${oauthOrigin}/log`)).json();
    const issued = log.filter((line) => line.issued).map((line) => line.issued);
    assert.equal(issued.length, 1);
    // The listing carried the token it was given.
    assert.ok(
      log.some((line) => line.mcp === "POST" && line.token === issued[0]),
    );
    for (const file of await filesUnder(home)) {
      const bytes = await readFile(file);
      assert.ok(!bytes.includes(issued[0]), `${file} holds the access token`);
    }
    assert.equal(
      await commandValue(session, "mcp_call_tool", {
        server: "protected",
        name: "whoami",
        args: {},
      }),
      "signed in",
    );
  });

  it("a hung remote server beside a working stdio one leaves the stdio one answering", async () => {
    const { session } = app;
    const servers = await commandValue(session, "mcp_get_servers");
    await commandValue(session, "mcp_set_servers", {
      servers: [
        ...servers,
        {
          id: "hung",
          command: "",
          args: [],
          env: {},
          enabled: true,
          url: hungUrl,
          headers: {},
        },
        {
          id: "local",
          command: process.execPath,
          args: [fakeConnector],
          env: {},
          enabled: true,
        },
      ],
    });
    let hungSettled = false;
    // Its answer never comes within the test; the page gives up on it when the window closes.
    const settled = () => (hungSettled = true);
    void callCommand(session, "mcp_call_tool", {
      server: "hung",
      name: "anything",
      args: {},
    }).then(settled, settled);
    const echoed = await commandValue(session, "mcp_call_tool", {
      server: "local",
      name: "echo",
      args: { n: 1 },
    });
    assert.equal(echoed, '{"n":1}');
    assert.equal(
      hungSettled,
      false,
      "the stdio connector waited for the hung one",
    );
  });
});
