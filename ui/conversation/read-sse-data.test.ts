import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { readSseData } from "./read-sse-data";

const FIXTURES = new URL("../../../shared/fixtures/", import.meta.url);

function bodyOf(chunks: Array<string | Uint8Array>): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

async function collect(chunks: Array<string | Uint8Array>): Promise<string[]> {
  const out: string[] = [];
  for await (const payload of readSseData(bodyOf(chunks))) out.push(payload);
  return out;
}

describe("readSseData", () => {
  it("yields only JSON data payloads", async () => {
    const stream = [
      "event: message_start\n",
      'data: {"a":1}\n',
      "\n",
      ": a comment\n",
      'data:{"no":"space"}\n',
      "data: [DONE]\n",
      "data: not json\n",
      'data:  {"b":2}  \r\n',
      "[1,2]\n",
    ].join("");
    expect(await collect([stream])).toEqual(['{"a":1}', '{"b":2}', "[1,2]"]);
  });

  it("joins lines and characters split across chunks", async () => {
    const bytes = new TextEncoder().encode('data: {"t":"héllo 😀"}\n\ndata: {"u":2}\n');
    // Every split point, including the middles of the two- and four-byte characters.
    for (let cut = 1; cut < bytes.length; cut++) {
      expect(await collect([bytes.slice(0, cut), bytes.slice(cut)])).toEqual(['{"t":"héllo 😀"}', '{"u":2}']);
    }
  });

  it("drops a last line without a line break", async () => {
    expect(await collect(['data: {"a":1}\ndata: {"b":2}'])).toEqual(['{"a":1}']);
  });

  it("cancels the body when the reader stops early", async () => {
    let cancelled = false;
    const endless = new ReadableStream<Uint8Array>({
      pull(controller) {
        controller.enqueue(new TextEncoder().encode('data: {"a":1}\n'));
      },
      cancel() {
        cancelled = true;
      },
    });
    for await (const payload of readSseData(endless)) {
      expect(payload).toBe('{"a":1}');
      break;
    }
    expect(cancelled).toBe(true);
  });

  it("reads a recorded llama-server stream", async () => {
    const recorded = readFileSync(new URL("llama-server-stream-text.txt", FIXTURES), "utf8");
    const payloads = await collect(recorded.match(/[\s\S]{1,7}/g) ?? []);
    const text = payloads.map((p) => JSON.parse(p).choices[0]?.delta?.content ?? "").join("");
    expect(payloads.length).toBeGreaterThan(2);
    expect(text.length).toBeGreaterThan(0);
    expect(JSON.parse(payloads.at(-1) ?? "{}").choices[0].finish_reason).toBe("stop");
  });
});
