import { afterEach, describe, expect, it } from "vitest";
import { startLlamaServer } from "../../conversation/clients/test-support/local-engine.mjs";

// The node relays jobs to the engine several at a time; the stand-in must queue them the way the
// real server's slots do, or a benchmark of the relay measures the stand-in instead.
describe("the stand-in engine's slots", () => {
  let close: (() => Promise<void>) | null = null;
  afterEach(async () => {
    await close?.();
    close = null;
  });

  async function ask(baseUrl: string, text: string): Promise<Response> {
    return fetch(`${baseUrl}/v1/chat/completions`, {
      method: "POST",
      body: JSON.stringify({ stream: true, messages: [{ role: "user", content: text }] }),
    });
  }

  it.each([
    ["two slots", 2, 2],
    ["the automatic choice", undefined, 4],
  ])("with %s, answers that many at once and the next once one ends", async (_name, parallel, slots) => {
    // A long pause between pieces keeps every started answer open until it is read to the end.
    const server = await startLlamaServer({ pieceMs: 60_000, parallel, script: [] });
    close = server.close;
    // The node reads the count where the real server reports it.
    const props = await (await fetch(`${server.baseUrl}/props`)).json();
    expect(props.total_slots).toBe(slots);
    const first = await Promise.all(Array.from({ length: slots }, (_, i) => ask(server.baseUrl, `job ${i}`)));
    expect(first.map((r) => r.status)).toEqual(Array(slots).fill(200));

    let waitingAnswered = false;
    const waiting = ask(server.baseUrl, "waiting job").then((r) => {
      waitingAnswered = true;
      return r;
    });
    // The waiting request has reached the server (it is recorded) but gets no headers yet.
    await expect.poll(() => server.requests.length).toBe(slots + 1);
    expect(waitingAnswered).toBe(false);

    await first[0]!.body!.cancel();
    const answered = await waiting;
    expect(answered.status).toBe(200);
    await Promise.all([...first.slice(1), answered].map((r) => r.body!.cancel()));
  });
});
