/** How far into a frame too large to read the node looks for its `type` and `jobId`. */
export const FRAME_SCAN_CHARS = 1 << 23;
/** Top-level texts longer than this are passed over unread. */
const LONGEST_HEADER_TEXT = 1024;

/** What the top level of a frame says of itself: its `type` and `jobId`, when they are short texts. */
export interface FrameHeader {
  type?: string;
  jobId?: string;
}

/**
 * Reads the `type` and `jobId` members of a JSON object without parsing the rest, so that a frame
 * too large to read can still be answered. Nested values and long texts are stepped over; the
 * scan stops at the object's end, once both members are found, or after `limit` characters.
 */
export function scanFrameHeader(text: string, limit = FRAME_SCAN_CHARS): FrameHeader {
  const header: FrameHeader = {};
  const end = Math.min(text.length, limit);
  let i = skipSpace(text, 0, end);
  if (text[i] !== "{") return header;
  let depth = 1;
  // At the top level: whether a key is due, and the key whose value is due.
  let expectKey = true;
  let valueOf: string | null = null;
  for (i += 1; i < end && depth > 0;) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      const close = stringEnd(text, i, end);
      if (close < 0) break;
      if (depth === 1) {
        const value = close - i <= LONGEST_HEADER_TEXT ? readString(text.slice(i, close + 1)) : null;
        if (expectKey) {
          valueOf = value ?? "";
          expectKey = false;
        } else if (valueOf !== null) {
          if (value !== null && (valueOf === "type" || valueOf === "jobId")) header[valueOf] = value;
          valueOf = null;
          if (header.type !== undefined && header.jobId !== undefined) break;
        }
      }
      i = close + 1;
      continue;
    }
    if (c === OPEN_BRACE || c === OPEN_BRACKET) {
      if (depth === 1) valueOf = null;
      depth += 1;
    } else if (c === CLOSE_BRACE || c === CLOSE_BRACKET) {
      depth -= 1;
    } else if (depth === 1 && c === COMMA) {
      expectKey = true;
      valueOf = null;
    }
    i += 1;
  }
  return header;
}

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const OPEN_BRACE = 0x7b;
const CLOSE_BRACE = 0x7d;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;

/** The index of the quote that ends the text starting at `open`, or -1 before `end`. */
function stringEnd(text: string, open: number, end: number): number {
  for (let from = open + 1; ;) {
    const close = text.indexOf('"', from);
    if (close < 0 || close >= end) return -1;
    let slashes = 0;
    while (text.charCodeAt(close - 1 - slashes) === BACKSLASH) slashes += 1;
    if (slashes % 2 === 0) return close;
    from = close + 1;
  }
}

function readString(quoted: string): string | null {
  try {
    const value: unknown = JSON.parse(quoted);
    return typeof value === "string" ? value : null;
  } catch {
    return null;
  }
}

function skipSpace(text: string, from: number, end: number): number {
  let i = from;
  while (i < end && /\s/.test(text[i]!)) i += 1;
  return i;
}
