import { describe, expect, it } from "vitest";
import type { EngineStatus } from "../../../bridge";
import { FakeBridge } from "../../../bridge/test-support/fake-bridge";
import { retryEngine } from "./engine-retry";

describe("retryEngine", () => {
  it.each<[string, () => EngineStatus]>([
    ["a start that succeeds", () => ({ state: "ready", baseUrl: "http://127.0.0.1:1" })],
    [
      "a start that fails",
      () => {
        throw new Error("llama-server exited before it was ready");
      },
    ],
  ])("asks for one start and settles after %s", async (_, answer) => {
    const fake = new FakeBridge().handle("start_engine", answer);
    await expect(retryEngine(fake.bridge)).resolves.toBeUndefined();
    expect(fake.callsOf("start_engine")).toEqual([{}]);
  });
});
