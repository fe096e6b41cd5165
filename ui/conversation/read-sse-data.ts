/**
 * The JSON data payloads of a server-sent event stream, as texts. Lines that are empty, "[DONE]",
 * or not JSON (event names, comments, "data:" without its space) are skipped, and an unfinished
 * last line is dropped.
 */
export async function* readSseData(body: ReadableStream<Uint8Array>): AsyncGenerator<string> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  let finished = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        finished = true;
        return;
      }
      buffer += decoder.decode(value, { stream: true });
      const lines = buffer.split("\n");
      buffer = lines.pop() ?? "";
      for (const line of lines) {
        const payload = dataPayload(line);
        if (payload !== null) yield payload;
      }
    }
  } finally {
    // A consumer that stops early (or fails) closes the connection instead of leaving it open.
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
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
