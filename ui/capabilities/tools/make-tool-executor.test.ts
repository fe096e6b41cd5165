import { describe, expect, it } from "vitest";
import { makeToolExecutor } from "./make-tool-executor";
import { SerialQueue } from "./serial-queue";
import { storedBackEnd } from "./test-support/stored-back-end";

const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);
const formatTime = (ms: number) => `T${ms}`;

function backEnd() {
  const stored = storedBackEnd();
  const images: Array<[Record<string, unknown>, unknown]> = [];
  let ids = 0;
  const execute = makeToolExecutor(
    [
      { server: "files", name: "read_file", description: "Reads", inputSchema: {} },
      { server: "my__srv", name: "go", description: null, inputSchema: null },
    ],
    {
      bridge: stored.fake.bridge,
      now: () => NOW,
      newId: () => `id-${++ids}`,
      formatTime,
      memoryQueue: new SerialQueue(),
      onImages: (args, shown) => images.push([args, shown]),
    },
  );
  return { ...stored, execute, images };
}

describe("the built-in tools", () => {
  it("calculates and reads the date in a zone", async () => {
    const { execute } = backEnd();
    await expect(execute("calculate", { expression: " 2^10 " })).resolves.toBe("2^10 = 1024");
    await expect(execute("calculate", {})).rejects.toThrow("unexpected end of expression");
    await expect(execute("get_datetime", { timezone: "Asia/Tokyo" })).resolves.toMatch(
      /^Monday,? 1 June 2026 at 21:00:00 GMT\+9$/,
    );
    await expect(execute("get_datetime", { timezone: "" })).resolves.toBe(
      new Intl.DateTimeFormat("en-GB", { dateStyle: "full", timeStyle: "long" }).format(new Date(NOW)),
    );
    await expect(execute("get_datetime", { timezone: "Mars/Olympus" })).rejects.toThrow(RangeError);
  });

  it.each([
    ["", "- likes tea\n"],
    ["- a\n\n\n  \n", "- a\n- likes tea\n"],
    ["- written by hand", "- written by hand\n- likes tea\n"],
  ])("remembers on memory %j", async (before, after) => {
    const b = backEnd();
    b.setMemory(before);
    await expect(b.execute("remember", { fact: "  likes tea " })).resolves.toBe("Remembered: likes tea");
    expect(b.memory()).toBe(after);
  });

  it("refuses an empty fact without touching memory", async () => {
    const b = backEnd();
    await expect(b.execute("remember", { fact: "   " })).rejects.toThrow("fact is required");
    await expect(b.execute("remember", {})).rejects.toThrow("fact is required");
    expect(b.fake.callsOf("memory_write")).toEqual([]);
  });

  it("keeps both facts when two turns remember at once", async () => {
    const b = backEnd();
    b.setMemory("- old\n");
    const held = b.fake.hold("memory_read");
    const first = b.execute("remember", { fact: "first" });
    const second = b.execute("remember", { fact: "second" });
    await new Promise<void>((resolve) => setImmediate(resolve));
    // The second read waits until the first write is done.
    expect(b.fake.callsOf("memory_read")).toHaveLength(1);
    let memory = "- old\n";
    b.fake.handle("memory_read", () => memory);
    b.fake.handle("memory_write", ({ content }) => {
      memory = content;
      return null;
    });
    held.resolve("- old\n");
    await Promise.all([first, second]);
    expect(memory).toBe("- old\n- first\n- second\n");
    expect(b.fake.callsOf("memory_read")).toHaveLength(2);
  });

  it("goes on remembering after a failed update", async () => {
    const b = backEnd();
    b.fake.fail("memory_write", "disk full");
    await expect(b.execute("remember", { fact: "a" })).rejects.toThrow("disk full");
    b.fake.handle("memory_write", ({ content }) => {
      b.setMemory(content);
      return null;
    });
    await b.execute("remember", { fact: "b" });
    expect(b.memory()).toBe("- b\n");
  });
});

describe("the scheduling tools", () => {
  it.each([
    [
      { prompt: " stretch ", everyMinutes: 60, inMinutes: 5 },
      { id: "id-1", prompt: "stretch", everyMinutes: 60, lastRunMs: NOW },
      "every 60 min",
    ],
    [{ prompt: "tea", inMinutes: 0.5 }, { id: "id-1", prompt: "tea", atMs: NOW + 30000 }, `at T${NOW + 30000}`],
    [{ prompt: "tea", inMinutes: "2" }, { id: "id-1", prompt: "tea", atMs: NOW + 120000 }, `at T${NOW + 120000}`],
    [
      { prompt: "call", atIso: "2026-06-02T08:00:00Z", inMinutes: 5 },
      { id: "id-1", prompt: "call", atMs: Date.UTC(2026, 5, 2, 8) },
      `at T${Date.UTC(2026, 5, 2, 8)}`,
    ],
    [
      { prompt: "past", atIso: "2020-01-01T00:00:00Z" },
      { id: "id-1", prompt: "past", atMs: Date.UTC(2020, 0, 1) },
      `at T${Date.UTC(2020, 0, 1)}`,
    ],
    [
      { prompt: "n", everyMinutes: null, inMinutes: 1 },
      { id: "id-1", prompt: "n", atMs: NOW + 60000 },
      `at T${NOW + 60000}`,
    ],
  ])("schedules %j", async (args, stored, when) => {
    const b = backEnd();
    await expect(b.execute("schedule_task", args)).resolves.toBe(`Scheduled "${stored.prompt}" ${when} (id id-1).`);
    expect(b.fake.callsOf("schedules_add")).toEqual([{ schedule: stored }]);
  });

  it.each([
    [{ inMinutes: 5 }, "prompt is required"],
    [{ prompt: "  ", inMinutes: 5 }, "prompt is required"],
    [{ prompt: "x", everyMinutes: 0.5 }, "everyMinutes must be a positive number"],
    [{ prompt: "x", everyMinutes: "often" }, "everyMinutes must be a positive number"],
    [{ prompt: "x", everyMinutes: 1.5 }, "schedule.everyMinutes: expected an unsigned integer"],
    [{ prompt: "x", inMinutes: 0.00001 }, "schedule.atMs: expected an unsigned integer"],
    [{ prompt: "x", atIso: "next tuesday-ish" }, "provide one of inMinutes, atIso, or everyMinutes"],
    [{ prompt: "x", atIso: "not a date", inMinutes: 5 }, "provide one of inMinutes, atIso, or everyMinutes"],
    [{ prompt: "x" }, "provide one of inMinutes, atIso, or everyMinutes"],
    [{ prompt: "x", inMinutes: "soon" }, "provide one of inMinutes, atIso, or everyMinutes"],
  ])("refuses %j", async (args, message) => {
    const b = backEnd();
    await expect(b.execute("schedule_task", args)).rejects.toThrow(message);
    expect(b.schedules).toEqual([]);
  });

  it("lists and cancels tasks", async () => {
    const b = backEnd();
    await expect(b.execute("list_scheduled_tasks", {})).resolves.toBe("No scheduled tasks.");
    await b.execute("schedule_task", { prompt: "stretch", everyMinutes: 30 });
    await b.execute("schedule_task", { prompt: "tea", inMinutes: 1 });
    b.schedules.push({ id: "odd", prompt: "no timing" });
    await expect(b.execute("list_scheduled_tasks", {})).resolves.toBe(
      ['- [id-1] "stretch" - every 30 min', `- [id-2] "tea" - at T${NOW + 60000}`, '- [odd] "no timing" - at T0'].join(
        "\n",
      ),
    );
    await expect(b.execute("cancel_scheduled_task", { id: " id-1 " })).resolves.toBe("Cancelled scheduled task id-1.");
    await expect(b.execute("cancel_scheduled_task", { id: "missing" })).resolves.toBe(
      "Cancelled scheduled task missing.",
    );
    await expect(b.execute("cancel_scheduled_task", { id: " " })).rejects.toThrow("id is required");
    expect(b.fake.callsOf("schedules_remove")).toEqual([{ id: "id-1" }, { id: "missing" }]);
    expect(b.schedules.map((s) => s.id)).toEqual(["id-2", "odd"]);
  });

  it("passes on the back end's failure to list", async () => {
    const b = backEnd();
    b.fake.fail("schedules_list", "unreadable");
    await expect(b.execute("list_scheduled_tasks", {})).rejects.toThrow("unreadable");
  });
});

describe("connector and unknown tools", () => {
  it("calls a listed connector tool with its arguments unchanged", async () => {
    const b = backEnd();
    b.fake.handle("mcp_call_tool", ({ server, name }) => `${server}/${name} says hi`);
    await expect(b.execute("files__read_file", { path: "/a", deep: { x: [1] } })).resolves.toBe(
      "files/read_file says hi",
    );
    expect(b.fake.callsOf("mcp_call_tool")).toEqual([
      { server: "files", name: "read_file", args: { path: "/a", deep: { x: [1] } } },
    ]);
  });

  it("gives the model a result's text and images and the chat its images, by the call's own arguments", async () => {
    const b = backEnd();
    const pixel = { mimeType: "image/png", data: "AA==" };
    b.fake.handle("mcp_call_tool", () => ({ text: "[image image/png, 1 bytes]", images: [pixel] }));
    const args = { size: 1 };
    // The images go on with the text, for a client that can send them to the model.
    await expect(b.execute("files__read_file", args)).resolves.toEqual({
      text: "[image image/png, 1 bytes]",
      images: [pixel],
    });
    expect(b.images).toHaveLength(1);
    expect(b.images[0]![0]).toBe(args);
    expect(b.images[0]![1]).toEqual([pixel]);
    // A plain text result has no images to note.
    b.fake.handle("mcp_call_tool", () => "plain");
    await expect(b.execute("files__read_file", {})).resolves.toBe("plain");
    expect(b.images).toHaveLength(1);
  });

  it("passes on the back end's error text", async () => {
    const b = backEnd();
    b.fake.fail("mcp_call_tool", "no MCP connector named 'my'");
    // A connector whose own name holds "__" is split at the first one.
    await expect(b.execute("my__srv__go", {})).rejects.toThrow("no MCP connector named 'my'");
    expect(b.fake.callsOf("mcp_call_tool")).toEqual([{ server: "my", name: "srv__go", args: {} }]);
  });

  it.each(["files__write_file", "launch", "other__read_file"])("fails for %s, which it does not know", async (name) => {
    const b = backEnd();
    await expect(b.execute(name, {})).rejects.toThrow(`unknown tool: ${name}`);
    expect(b.fake.callsOf("mcp_call_tool")).toEqual([]);
  });
});
