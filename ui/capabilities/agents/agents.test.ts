import { generateKeyPairSync, sign } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../bridge/test-support/fake-bridge";
import type { Agent, AgentsFile, Schedule } from "../../bridge";
import { startControlPlane, type ControlPlane } from "../../network/control-plane/test-support/control-plane.mjs";
import { activeAgent, personaSuffix, toolsForAgent } from "./agent-persona";
import { agentToolChoices } from "./agent-tool-choices";
import { AgentsEditor } from "./agents-editor";
import { builtinToolSpecs, connectorToolSpecs } from "../tools";
import { installTemplate } from "./install-template";
import { publishAgent } from "./publish-agent";
import { selectAgent } from "./select-agent";

const chef: Agent = { id: "a1", name: "Chef", persona: "  You cook.  ", enabledTools: null, createdAt: 1 };
const clerk: Agent = { id: "a2", name: "Clerk", persona: "", enabledTools: ["remember", "files__gone"], createdAt: 2 };
const file: AgentsFile = { agents: [chef, clerk], activeId: "a1" };
const connectorTools = [{ server: "files", name: "read_file", description: "Reads", inputSchema: {} }];
const allSpecs = [...builtinToolSpecs, ...connectorToolSpecs(connectorTools)];
const names = (specs: readonly { function: { name: string } }[]) => specs.map((s) => s.function.name);

describe("the active agent", () => {
  it.each([
    [file, "Chef"],
    [{ ...file, activeId: null }, null],
    [{ ...file, activeId: "deleted" }, null],
  ])("is found by activeId", (record, name) => {
    expect(activeAgent(record)?.name ?? null).toBe(name);
  });

  it("adds its persona to the prompt", () => {
    expect(personaSuffix(null)).toBe("");
    expect(personaSuffix(chef)).toBe('\n\nYou are acting as "Chef". You cook.');
    expect(personaSuffix(clerk)).toBe('\n\nYou are acting as "Clerk". ');
  });

  it.each([
    [null, names(allSpecs)],
    [chef, names(allSpecs)],
    [{ ...clerk, enabledTools: [] }, ["calculate", "get_datetime"]],
    [clerk, ["calculate", "get_datetime", "remember"]],
    [
      { ...clerk, enabledTools: ["files__read_file", "schedule_task"] },
      ["calculate", "get_datetime", "schedule_task", "files__read_file"],
    ],
  ])("offers an agent its tools (%#)", (agent, offered) => {
    expect(names(toolsForAgent(allSpecs, agent))).toEqual(offered);
  });

  it("lists the editor's tool choices", () => {
    expect(agentToolChoices(connectorTools)).toEqual([...names(builtinToolSpecs), "files__read_file"]);
  });
});

describe("selectAgent", () => {
  function window(initial: AgentsFile) {
    let copy = initial;
    const seen: Array<string | null> = [];
    return {
      current: () => copy,
      setCurrent: (next: AgentsFile) => {
        copy = next;
        seen.push(next.activeId);
      },
      copy: () => copy,
      seen,
    };
  }

  it("switches at once and saves the record read again", async () => {
    const fake = new FakeBridge();
    // Settings added an agent since the window last read the record.
    const stored: AgentsFile = { agents: [chef, clerk, { ...clerk, id: "a3" }], activeId: "a1" };
    const read = fake.hold("agents_get");
    const w = window(file);
    const selecting = selectAgent("a2", { agentsApi: fake.bridge.agentsApi, ...w });
    expect(w.copy()).toEqual({ ...file, activeId: "a2" });
    read.resolve(stored);
    await selecting;
    expect(fake.callsOf("agents_save")).toEqual([{ payload: { ...stored, activeId: "a2" } }]);
    expect(w.copy()).toEqual({ ...stored, activeId: "a2" });
  });

  it("saves nothing when the record cannot be read, and goes back to the stored choice when reading or saving fails", async () => {
    const fake = new FakeBridge().fail("agents_get", "unreadable");
    const w = window(file);
    await expect(selectAgent(null, { agentsApi: fake.bridge.agentsApi, ...w })).resolves.toBe(false);
    expect(w.seen).toEqual([null, "a1"]);
    expect(w.copy()).toEqual(file);
    expect(fake.callsOf("agents_save")).toEqual([]);

    fake.handle("agents_get", () => file).fail("agents_save", "disk full");
    await expect(selectAgent("a2", { agentsApi: fake.bridge.agentsApi, ...w })).resolves.toBe(false);
    expect(fake.callsOf("agents_save")).toEqual([{ payload: { ...file, activeId: "a2" } }]);
    expect(w.copy()).toEqual(file);
  });

  it("keeps a later choice when an earlier one fails to save", async () => {
    const fake = new FakeBridge();
    const save = fake.hold("agents_save");
    const w = window(file);
    const first = selectAgent("a2", { agentsApi: fake.bridge.agentsApi, ...w });
    await vi.waitFor(() => expect(fake.callsOf("agents_save")).toHaveLength(1));
    fake.handle("agents_save", () => null);
    await expect(selectAgent(null, { agentsApi: fake.bridge.agentsApi, ...w })).resolves.toBe(true);
    save.reject(new Error("disk full"));
    await expect(first).resolves.toBe(false);
    expect(w.copy().activeId).toBeNull();
  });
});

describe("AgentsEditor", () => {
  /** The record as the screens show it, changed only through the editor. */
  function shown(initial: AgentsFile) {
    const seen = { file: initial, shows: 0 };
    return { seen, current: () => seen.file, show: (next: AgentsFile) => void ((seen.file = next), seen.shows++) };
  }

  it("creates, edits and deletes, showing and saving the whole record each time", async () => {
    const fake = new FakeBridge();
    let ids = 0;
    const { seen, ...screen } = shown(file);
    const editor = new AgentsEditor({
      agentsApi: fake.bridge.agentsApi,
      ...screen,
      now: () => 500,
      newId: () => `n${++ids}`,
    });

    expect(await editor.create({ name: "   ", persona: "x", enabledTools: null })).toBe(false);
    expect(await editor.create({ name: " Poet ", persona: " Rhymes. ", enabledTools: ["remember"] })).toBe(true);
    const poet = { id: "n1", name: "Poet", persona: "Rhymes.", enabledTools: ["remember"], createdAt: 500 };
    expect(seen.file.agents).toEqual([chef, clerk, poet]);

    expect(await editor.edit("n1", { name: "Bard", persona: "", enabledTools: null })).toBe(true);
    expect(seen.file.agents[2]).toEqual({ ...poet, name: "Bard", persona: "", enabledTools: null });
    expect(await editor.edit("n1", { name: " ", persona: "", enabledTools: null })).toBe(false);

    await editor.remove("a2");
    expect(seen.file).toEqual({
      agents: [chef, { ...poet, name: "Bard", persona: "", enabledTools: null }],
      activeId: "a1",
    });
    await editor.remove("a1");
    expect(seen.file.activeId).toBeNull();

    expect(fake.callsOf("agents_save").map((c) => c.payload)).toHaveLength(4);
    expect(fake.callsOf("agents_save").at(-1)).toEqual({ payload: seen.file });
    expect(seen.shows).toBe(4);
  });

  it("edits the record as shown now, with changes made elsewhere since", async () => {
    const fake = new FakeBridge();
    const { seen, ...screen } = shown(file);
    const editor = new AgentsEditor({ agentsApi: fake.bridge.agentsApi, ...screen });
    // The window chose another agent meanwhile.
    seen.file = { ...file, activeId: "a2" };
    await editor.remove("a1");
    expect(fake.callsOf("agents_save")).toEqual([{ payload: { agents: [clerk], activeId: "a2" } }]);
  });

  it("keeps what it showed when a save fails and saves it whole with the next change", async () => {
    const fake = new FakeBridge().fail("agents_save", "disk full");
    const { seen, ...screen } = shown({ agents: [], activeId: null });
    const editor = new AgentsEditor({ agentsApi: fake.bridge.agentsApi, ...screen, newId: () => "x", now: () => 1 });
    await editor.create({ name: "A", persona: "", enabledTools: null });
    expect(seen.file.agents.map((a) => a.name)).toEqual(["A"]);
    fake.handle("agents_save", () => null);
    await editor.create({ name: "B", persona: "", enabledTools: null });
    expect(
      fake
        .callsOf("agents_save")
        .at(-1)
        ?.payload.agents.map((a) => a.name),
    ).toEqual(["A", "B"]);
  });
});

describe("installTemplate", () => {
  it("adds the agent, not active, and its schedules timed from now", async () => {
    const fake = new FakeBridge();
    const saved: AgentsFile[] = [];
    const shown: Schedule[] = [];
    let ids = 0;
    fake.fail("schedules_add", "disk full");
    const next = await installTemplate(
      { agents: [chef], activeId: "a1" },
      {
        name: "Coach",
        persona: "Motivates.",
        tools: null,
        schedules: [{ prompt: "stretch", everyMinutes: 60 }, { prompt: "plan", atMs: 9000 }, { prompt: "now" }],
      },
      {
        saveAgents: async (f) => void saved.push(f),
        bridge: fake.bridge,
        onSchedule: (s) => shown.push(s),
        now: () => 7000,
        newId: () => `id${++ids}`,
      },
    );
    const coach = { id: "id1", name: "Coach", persona: "Motivates.", enabledTools: null, createdAt: 7000 };
    expect(next).toEqual({ agents: [chef, coach], activeId: "a1" });
    expect(saved).toEqual([next]);
    const schedules = [
      { id: "id2", prompt: "stretch", everyMinutes: 60, lastRunMs: 7000 },
      { id: "id3", prompt: "plan", atMs: 9000 },
      { id: "id4", prompt: "now", atMs: 7000 },
    ];
    expect(shown).toEqual(schedules);
    // Each is tried even though storing fails.
    expect(fake.callsOf("schedules_add")).toEqual(schedules.map((schedule) => ({ schedule })));
  });

  it("keeps a template's tool list and stores its schedules when saving the agents fails", async () => {
    const fake = new FakeBridge();
    const next = await installTemplate(
      { agents: [], activeId: null },
      { name: "T", persona: "p", tools: ["remember"], schedules: [{ prompt: "s", atMs: 5 }] },
      {
        saveAgents: async () => {
          throw new Error("disk full");
        },
        bridge: fake.bridge,
        now: () => 1,
        newId: () => "t",
      },
    );
    expect(next.agents[0]?.enabledTools).toEqual(["remember"]);
    expect(fake.callsOf("schedules_add")).toEqual([{ schedule: { id: "t", prompt: "s", atMs: 5 } }]);
  });
});

describe("publishAgent", () => {
  const DEVICE = "device-1";
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  let plane: ControlPlane;
  beforeAll(async () => {
    plane = await startControlPlane();
    plane.register(DEVICE, publicKey.export({ format: "jwk" }).x as string);
  });
  afterAll(() => plane.close());

  function deps() {
    const fake = new FakeBridge();
    fake.handle("get_control_plane_url", () => plane.url);
    fake.handle("get_device_info", () => ({ deviceId: DEVICE, registered: true }));
    fake.handle("sign_message", ({ message }) => sign(null, Buffer.from(message), privateKey).toString("base64url"));
    return { bridge: fake.bridge, now: () => 1_767_225_600_000 };
  }

  it("publishes the agent as a template with no schedules", async () => {
    await publishAgent(deps(), chef, { description: "  ", orgOnly: false });
    await publishAgent(deps(), clerk, { description: " Files things ", orgOnly: true });
    const sent = plane.ui.requests.filter((r) => r.method === "POST").map((r) => r.body.template);
    expect(sent).toEqual([
      { name: "Chef", description: "Chef", persona: "  You cook.  ", tools: null, schedules: [] },
      {
        name: "Clerk",
        description: "Files things",
        persona: "",
        tools: ["remember", "files__gone"],
        schedules: [],
        orgOnly: true,
      },
    ]);
    expect(plane.ui.templates.map((t) => t.name)).toEqual(["Chef", "Clerk"]);
  });

  it("rejects with the message to show", async () => {
    const d = deps();
    const fake = new FakeBridge();
    fake.handle("get_device_info", () => ({ deviceId: "unregistered", registered: false }));
    await expect(
      publishAgent({ ...d, bridge: fake.bridge }, chef, { description: "", orgOnly: false }),
    ).rejects.toThrow("this device isn't registered yet");
  });
});
