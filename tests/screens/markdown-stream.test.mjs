import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { markdownAnswer, splitPieces } from "../../bench/stream-render-measure.mjs";
import { screenSuite } from "./screen-harness.mjs";

// Blocks of a streamed answer render in batches, after a time as plain text; what the window ends
// with must be what the whole answer renders as, whichever way its pieces came.
describe("a long Markdown answer streamed into the chat", () => {
  const screens = screenSuite();

  for (const [name, pieces, perFrame] of [
    ["a few characters a frame", 2000, 10],
    ["a whole section a frame", 40, 1],
  ]) {
    it(`ends exactly as the whole answer renders, with ${name}`, async () => {
      const { page, errors } = await screens.openPage("bench.html");
      await page.waitForFunction(() => typeof window.streamedMarkup === "function");
      const text = markdownAnswer(6000);
      const { streamed, whole } = await page.evaluate(
        ([p, f]) => window.streamedMarkup(p, f),
        [splitPieces(text, pieces), perFrame],
      );
      assert.ok(whole.includes("<h2>Part 3: notes on the plan</h2>"), whole.slice(0, 200));
      assert.equal(streamed, whole);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});
