/** The longest line a server may send, in characters; a longer one ends the stream with an error. */
export const LONGEST_SSE_LINE = 1 << 20;

/**
 * The JSON data payloads of a server-sent event stream, as texts. Lines that are empty, "[DONE]",
 * or not JSON (event names, comments, "data:" without its space) are skipped, and an unfinished
 * last line is dropped. A line longer than `longestLine` fails the stream.
 */
export async function* readSseData(
  body: ReadableStream<Uint8Array>,
  longestLine: number = LONGEST_SSE_LINE,
): AsyncGenerator<string> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  // The unfinished line in pieces, so each piece is scanned and copied once.
  let pending: string[] = [];
  let pendingLength = 0;
  let finished = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        finished = true;
        return;
      }
      const text = decoder.decode(value, { stream: true });
      let lineStart = 0;
      for (let lineEnd = text.indexOf("\n"); lineEnd !== -1; lineEnd = text.indexOf("\n", lineStart)) {
        if (pendingLength + lineEnd - lineStart > longestLine) throw tooLong(longestLine);
        pending.push(text.slice(lineStart, lineEnd));
        const line = pending.join("");
        pending = [];
        pendingLength = 0;
        lineStart = lineEnd + 1;
        const payload = dataPayload(line);
        if (payload !== null) yield payload;
      }
      if (lineStart < text.length) {
        pendingLength += text.length - lineStart;
        if (pendingLength > longestLine) throw tooLong(longestLine);
        pending.push(text.slice(lineStart));
      }
    }
  } finally {
    // A consumer that stops early (or fails) closes the connection instead of leaving it open.
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

function tooLong(longestLine: number): Error {
  return new Error(`the server sent a line longer than ${longestLine} characters`);
}

function dataPayload(line: string): string | null {
  const text = (line.startsWith("data: ") ? line.slice(6) : line).trim();
  if (text === "" || text === "[DONE]") return null;
  try {
    JSON.parse(text);
  } catch {
    return null;
  }
  return text;
}
