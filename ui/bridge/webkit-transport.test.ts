import { describe, expect, it, vi } from "vitest";
import { createBridge } from "./bridge";
import { EVENT_DISPATCH, MESSAGE_HANDLER, WebKitTransport } from "./webkit-transport";

// Stands in for the web view's message handler: answers as the window shell does.
function hostWith(postMessage: (message: string) => Promise<unknown>) {
  const host: Record<string, unknown> = { webkit: { messageHandlers: { [MESSAGE_HANDLER]: { postMessage } } } };
  return host;
}

describe("WebKitTransport", () => {
  it("posts {command, args} as JSON text and parses the JSON reply", async () => {
    const post = vi.fn(async (_message: string) => JSON.stringify({ state: "stopped" }));
    const bridge = createBridge(new WebKitTransport(hostWith(post)));
    await expect(bridge.engineStatus()).resolves.toEqual({ state: "stopped" });
    await bridge.usageAddBytes(5);
    expect(post.mock.calls.map(([m]) => JSON.parse(m))).toEqual([
      { command: "engine_status", args: {} },
      { command: "usage_add_bytes", args: { bytes: 5 } },
    ]);
  });

  it.each([
    ["an Error", new Error("command nope not found")],
    ["a plain text", "command nope not found"],
  ])("rejects with the error text when the shell rejects with %s", async (_kind, reason) => {
    const transport = new WebKitTransport(hostWith(() => Promise.reject(reason)));
    const failure = transport.invoke("terms_accepted", {});
    await expect(failure).rejects.toMatchObject({
      name: "BridgeError",
      message: "command nope not found",
      command: "terms_accepted",
    });
  });

  it.each([
    ["a reply that is not text", 42],
    ["a reply that is not JSON", "{oops"],
  ])("rejects %s", async (_kind, reply) => {
    const transport = new WebKitTransport(hostWith(async () => reply));
    await expect(transport.invoke("memory_read", {})).rejects.toThrow("malformed reply to memory_read");
  });

  it("rejects when the page is not inside the window shell", async () => {
    const transport = new WebKitTransport({});
    await expect(transport.invoke("engine_status", {})).rejects.toThrow("the command bridge is not available");
  });

  it("hands events from the shell to listeners and ignores unknown or broken ones", () => {
    const host = hostWith(async () => "null");
    const bridge = createBridge(new WebKitTransport(host));
    const dispatch = host[EVENT_DISPATCH] as (event: string, payload: string) => void;
    const seen: unknown[] = [];
    const off = bridge.onEngineStatus((s) => seen.push(s));

    dispatch("engine-status", '{"state":"ready","modelId":"m","baseUrl":"http://127.0.0.1:8317"}');
    dispatch("engine-status", "{not json");
    dispatch("no-such-event", "{}");
    off();
    dispatch("engine-status", '{"state":"error","detail":"x"}');

    expect(seen).toEqual([{ state: "ready", modelId: "m", baseUrl: "http://127.0.0.1:8317" }]);
  });

  it("keeps delivering to other listeners when one throws", async () => {
    const host = hostWith(async () => "null");
    const bridge = createBridge(new WebKitTransport(host));
    const dispatch = host[EVENT_DISPATCH] as (event: string, payload: string) => void;
    const errors: unknown[] = [];
    const onError = (e: unknown) => errors.push(e);
    process.on("uncaughtException", onError);
    let second = 0;
    bridge.onMcpChanged(() => {
      throw new Error("listener broke");
    });
    bridge.onMcpChanged(() => second++);
    dispatch("mcp-changed", "null");
    await new Promise((r) => setTimeout(r, 0));
    process.off("uncaughtException", onError);
    expect(second).toBe(1);
    expect(errors).toEqual([new Error("listener broke")]);
  });
});
