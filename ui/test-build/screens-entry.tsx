// The shell over the in-memory bridge, for screen tests in a real browser. The test describes the
// back end in `window.tolvaScreen` before the page loads and reads the recorded calls afterwards.
import { FakeBridge } from "../bridge/test-support/fake-bridge";
import type { AgentsFile, EngineStatus } from "../bridge";
import { mountShell } from "../app";
import { storeSettings, type StoredSettingsSetup } from "./stored-settings";

interface ScreenSetup extends StoredSettingsSetup {
  termsAccepted?: boolean;
  engine?: EngineStatus;
  startedEngine?: EngineStatus;
  agents?: AgentsFile;
  acceptFails?: boolean;
  memory?: string;
}

declare global {
  interface Window {
    tolvaScreen?: ScreenSetup;
    fakeBridge?: FakeBridge;
    backgroundStarts?: string[];
  }
}

const setup = window.tolvaScreen ?? {};
const fake = new FakeBridge();
let terms = setup.termsAccepted ?? false;
let engine: EngineStatus = setup.engine ?? { state: "stopped" };
let memory = setup.memory ?? "";
fake
  .handle("terms_accepted", () => terms)
  .handle("accept_terms", () => {
    if (setup.acceptFails) throw new Error("disk full");
    terms = true;
    return null;
  })
  .handle("engine_status", () => engine)
  .handle("start_engine", () => {
    engine = setup.startedEngine ?? { state: "starting" };
    return engine;
  })
  .handle("memory_read", () => memory)
  .handle("memory_write", ({ content }) => {
    memory = content;
    return null;
  });
// The agents record is kept as the back end keeps its file: what is saved is what is read next.
let agents: AgentsFile = setup.agents ?? { agents: [], activeId: null };
fake
  .handle("agents_get", () => agents)
  .handle("agents_save", ({ payload }) => {
    agents = payload;
    return null;
  });
storeSettings(fake, setup);

window.fakeBridge = fake;
window.backgroundStarts = [];
const root = document.getElementById("root");
if (root)
  mountShell(root, fake.bridge, {
    startNetworkNode: () => window.backgroundStarts!.push("network"),
    startTelegramLoop: () => window.backgroundStarts!.push("telegram"),
  });
