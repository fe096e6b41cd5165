import { describe, expect, it } from "vitest";
import { MAX_MESSAGE_CHARS, readNodeMessage } from "./node-message";

const job = {
  type: "job",
  jobId: "j1",
  modelId: "m",
  payload: { messages: [{ role: "user", content: "hi" }], maxTokens: 16 },
};
const text = (value: unknown) => JSON.stringify(value);
const withPayload = (payload: object) => text({ ...job, payload: { ...job.payload, ...payload } });

describe("readNodeMessage", () => {
  it("reads a job", () => {
    expect(readNodeMessage(text(job))).toEqual({
      kind: "job",
      job: { jobId: "j1", modelId: "m", messages: [{ role: "user", content: "hi" }], maxTokens: 16 },
    });
  });

  it("keeps only the role and content of each message, and nothing else of the job", () => {
    const loaded = {
      ...job,
      tools: [{ type: "function" }],
      payload: {
        maxTokens: 8,
        tools: [{ type: "function" }],
        messages: [{ role: "assistant", content: "ok", tool_calls: [{ id: "x" }], name: "n" }],
      },
    };
    expect(readNodeMessage(text(loaded))).toEqual({
      kind: "job",
      job: { jobId: "j1", modelId: "m", messages: [{ role: "assistant", content: "ok" }], maxTokens: 8 },
    });
  });

  it.each([
    ["not JSON", "{job"],
    ["binary data", new ArrayBuffer(8)],
    ["a JSON list", text([job])],
    ["JSON null", "null"],
    ["another type", text({ ...job, type: "ping" })],
    ["no type", text({ jobId: "j1" })],
    ["a job without an id", text({ ...job, jobId: undefined })],
    ["a job with an empty id", text({ ...job, jobId: "" })],
    ["a job with a numeric id", text({ ...job, jobId: 7 })],
    ["a job with an id too long to echo", text({ ...job, jobId: "x".repeat(201) })],
  ])("ignores %s", (_name, data) => {
    expect(readNodeMessage(data)).toBeNull();
  });

  const pad = "x".repeat(MAX_MESSAGE_CHARS);
  const big = (value: object) => text(value);
  it.each([
    ["with the id first", big({ jobId: "j1", type: "job", pad })],
    [
      "with the content in its payload",
      big({ ...job, payload: { ...job.payload, messages: [{ role: "user", content: pad }] } }),
    ],
    [
      "with the id after the large payload",
      big({ type: "job", payload: { messages: [{ role: "user", content: pad }] }, jobId: "j1" }),
    ],
    ["with escapes before the id", big({ type: "job", note: 'a "quoted" \\ text', jobId: "j1", pad })],
    ["that is cut short after its id", big({ type: "job", jobId: "j1", pad }).slice(0, MAX_MESSAGE_CHARS + 10)],
  ])("answers a job over the size bound %s as too large", (_name, data) => {
    expect(data.length).toBeGreaterThan(MAX_MESSAGE_CHARS);
    expect(readNodeMessage(data)).toEqual({ kind: "too large", jobId: "j1" });
  });

  it.each([
    ["of another type", big({ type: "ping", jobId: "j1", pad })],
    ["without a type", big({ jobId: "j1", pad })],
    ["whose id is only inside its payload", big({ type: "job", payload: { jobId: "j1", pad } })],
    ["whose id is too long to echo", big({ type: "job", jobId: "x".repeat(201), pad })],
    ["whose id is a number", big({ type: "job", jobId: 7, pad })],
    ["that is a list", text([{ type: "job", jobId: "j1", pad }])],
    ["that is not JSON", `job j1 ${pad}`],
  ])("ignores a message over the size bound %s", (_name, data) => {
    expect(readNodeMessage(data)).toBeNull();
  });

  it.each([
    ["no payload", text({ ...job, payload: undefined })],
    ["no model id", text({ ...job, modelId: undefined })],
    ["messages that are not a list", withPayload({ messages: "hi" })],
    ["a message without content", withPayload({ messages: [{ role: "user" }] })],
    ["content that is not text", withPayload({ messages: [{ role: "user", content: [{ type: "text" }] }] })],
    ["a tool message", withPayload({ messages: [{ role: "tool", content: "42" }] })],
    ["no token limit", withPayload({ maxTokens: undefined })],
    ["a fractional token limit", withPayload({ maxTokens: 1.5 })],
    ["a zero token limit", withPayload({ maxTokens: 0 })],
  ])("marks a job with %s as invalid, to be answered with an error", (_name, data) => {
    expect(readNodeMessage(data)).toEqual({ kind: "invalid", jobId: "j1" });
  });
});
