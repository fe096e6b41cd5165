import { describe, expect, it } from "vitest";
import type { EngineStatus } from "../../../bridge";
import { engineLine } from "./engine-line";

describe("engineLine", () => {
  it.each<[EngineStatus, string | null]>([
    [{ state: "downloading", detail: "42%" }, "Downloading model… 42%"],
    [{ state: "starting" }, "Starting local engine…"],
    [{ state: "error", detail: "port taken" }, "Engine error: port taken"],
    [{ state: "error" }, "Engine error: unknown"],
    [{ state: "error", detail: "" }, "Engine error: unknown"],
    [{ state: "stopped" }, "Engine stopped."],
    [{ state: "ready", baseUrl: "http://127.0.0.1:1" }, null],
  ])("%j", (status, line) => {
    expect(engineLine(status)).toBe(line);
  });
});
