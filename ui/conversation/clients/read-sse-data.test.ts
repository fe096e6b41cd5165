import { readFileSync } from "node:fs";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { readSseData } from "./read-sse-data";

const FIXTURES = new URL("../../../../shared/fixtures/", import.meta.url);

function bodyOf(chunks: Array<string | Uint8Array>): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

async function collect(chunks: Array<string | Uint8Array>, longestLine?: number): Promise<string[]> {
  const out: string[] = [];
  for await (const payload of readSseData(bodyOf(chunks), longestLine)) out.push(payload);
  return out;
}

/** `bytes` cut at the given offsets (any order, repeats allowed). */
function cutAt(bytes: Uint8Array, offsets: number[]): Uint8Array[] {
  const cuts = [...new Set(offsets.map((o) => o % (bytes.length + 1)))].sort((a, b) => a - b);
  const pieces: Uint8Array[] = [];
  let start = 0;
  for (const cut of [...cuts, bytes.length]) {
    pieces.push(bytes.slice(start, cut));
    start = cut;
  }
  return pieces;
}

const sseLine = fc.oneof(
  fc.jsonValue().map((v) => `data: ${JSON.stringify(v)}`),
  fc.string({ unit: "grapheme" }).map((t) => `data: ${JSON.stringify({ t })}`),
  fc.constantFrom("", "data: [DONE]", "event: delta", ": keep-alive", "data: not json", 'data:{"x":1}'),
  fc.string({ unit: "binary" }).filter((t) => !t.includes("\n")),
);
const sseStream = fc
  .tuple(fc.array(fc.tuple(sseLine, fc.constantFrom("\n", "\r\n"))), fc.string({ unit: "grapheme", maxLength: 5 }))
  .map(([lines, tail]) => lines.map(([line, end]) => line + end).join("") + tail);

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

  it("gives the same payloads for any chunking of the same bytes", async () => {
    await fc.assert(
      fc.asyncProperty(sseStream, fc.array(fc.nat(), { maxLength: 40 }), async (stream, offsets) => {
        const bytes = new TextEncoder().encode(stream);
        expect(await collect(cutAt(bytes, offsets))).toEqual(await collect([bytes]));
      }),
    );
  });

  it("fails a line longer than the limit and closes the body, in whole or in pieces", async () => {
    const limit = 64;
    const atLimit = `data: ${JSON.stringify("x".repeat(limit - 8))}`;
    expect(atLimit.length).toBe(limit);
    expect(await collect([`${atLimit}\n`], limit)).toEqual([atLimit.slice(6)]);
    const over = `data: ${JSON.stringify("x".repeat(limit))}\n`;
    const pieces = [[over], over.match(/[\s\S]{1,5}/g) ?? [], ['data: {"a":1}\n', "y".repeat(limit + 1)]];
    for (const chunks of pieces) {
      let cancelled = false;
      const encoder = new TextEncoder();
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
        },
        cancel() {
          cancelled = true;
        },
      });
      const seen: string[] = [];
      await expect(
        (async () => {
          for await (const payload of readSseData(body, limit)) seen.push(payload);
        })(),
      ).rejects.toThrow(`the server sent a line longer than ${limit} characters`);
      expect(cancelled).toBe(true);
      expect(seen.length).toBeLessThanOrEqual(1);
    }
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
