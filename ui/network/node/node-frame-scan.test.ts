import { describe, expect, it } from "vitest";
import { scanFrameHeader } from "./node-frame-scan";

describe("scanFrameHeader", () => {
  it.each([
    ["a plain job", '{"type":"job","jobId":"j1","payload":{}}', { type: "job", jobId: "j1" }],
    ["white space around the members", ' { "type" : "job" ,\n "jobId" : "j1" }', { type: "job", jobId: "j1" }],
    ["an escaped id", '{"jobId":"a\\"b\\\\","type":"job"}', { jobId: 'a"b\\', type: "job" }],
    [
      "members nested deeper",
      '{"payload":{"type":"x","jobId":"inner","list":["}",{"a":"]"}]},"jobId":"j2"}',
      { jobId: "j2" },
    ],
    ["a text value that looks like a key", '{"note":"jobId","type":"job"}', { type: "job" }],
    ["numbers and literals between", '{"n":12,"t":true,"z":null,"jobId":"j3"}', { jobId: "j3" }],
    ["a number where the id belongs", '{"jobId":5,"type":"job"}', { type: "job" }],
    ["members after the object's end", '{"type":"job"} "jobId":"j4"', { type: "job" }],
    ["no object", '["jobId","j1"]', {}],
  ])("reads %s", (_name, text, header) => {
    expect(scanFrameHeader(text)).toEqual(header);
  });

  it("stops at its limit, so an id placed past it is not read", () => {
    const text = `{"type":"job","pad":"${"x".repeat(1000)}","jobId":"j1"}`;
    expect(scanFrameHeader(text, 500)).toEqual({ type: "job" });
    expect(scanFrameHeader(text, text.length)).toEqual({ type: "job", jobId: "j1" });
  });

  it("passes over a long text value rather than reading it", () => {
    expect(scanFrameHeader(`{"jobId":"${"y".repeat(5000)}","type":"job"}`)).toEqual({ type: "job" });
  });
});
