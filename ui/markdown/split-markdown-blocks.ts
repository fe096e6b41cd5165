import { hasPrefix } from "./has-prefix";

/**
 * Markdown cut into top-level blocks at blank lines outside fenced code, so finished blocks are
 * rendered once and only the last, growing block is parsed again. Lists and tables stay whole as
 * long as they have no blank line inside; a blank line inside a list only splits it into two lists.
 */
export interface MarkdownBlocks {
  text: string;
  /** Blocks closed by a complete blank line; the same array while no block is added. */
  finished: string[];
  /** Where each finished block starts in `text`. */
  starts: number[];
  /** Where the open block starts in `text`. */
  tailStart: number;
  /** Where scanning stopped: the lines before it are complete and need no second look. */
  scan: ScanState;
}

interface ScanState {
  /** The start of the first line not yet ended by a line feed. */
  lineStart: number;
  /** The open fence's marker, when the open block is inside fenced code. */
  fence: string | null;
  hasContent: boolean;
  contentEnd: number;
}

const FENCE = /^\s{0,3}(`{3,}|~{3,})/;

function closesFence(line: string, fence: string, marker: string): boolean {
  return marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker;
}

/**
 * The blocks of `text`. When `previous` was cut from a prefix of `text`, only its open block is
 * scanned again, so streaming an answer costs its length once rather than once per piece.
 */
export function extendMarkdownBlocks(previous: MarkdownBlocks | null, text: string): MarkdownBlocks {
  const reuse = previous !== null && hasPrefix(text, previous.text);
  const added: string[] = [];
  const addedStarts: number[] = [];
  let blockStart = reuse ? previous.tailStart : 0;
  // Complete lines of the open block were scanned before: go on from the first one that was not.
  // Block boundaries lie outside fences, so a block starts outside one.
  let { fence, hasContent, contentEnd, lineStart } = reuse
    ? previous.scan
    : { fence: null as string | null, hasContent: false, contentEnd: 0, lineStart: 0 };
  // Only lines ended by a line feed are scanned: a last line may still grow into something else.
  for (let lineEnd = text.indexOf("\n", lineStart); lineEnd !== -1; lineEnd = text.indexOf("\n", lineStart)) {
    const line = text.slice(lineStart, lineEnd);
    const marker = FENCE.exec(line)?.[1];
    if (fence === null && line.trim() === "") {
      if (hasContent) {
        added.push(text.slice(blockStart, contentEnd));
        addedStarts.push(blockStart);
      }
      hasContent = false;
      blockStart = lineEnd + 1;
    } else {
      if (fence === null && marker) fence = marker;
      else if (fence !== null && marker && closesFence(line, fence, marker)) fence = null;
      hasContent = true;
      contentEnd = lineEnd;
    }
    lineStart = lineEnd + 1;
  }
  const kept = reuse ? previous.finished : [];
  const keptStarts = reuse ? previous.starts : [];
  return {
    text,
    finished: added.length > 0 ? [...kept, ...added] : kept,
    starts: added.length > 0 ? [...keptStarts, ...addedStarts] : keptStarts,
    tailStart: blockStart,
    scan: { lineStart, fence, hasContent, contentEnd },
  };
}

/** The open block of `blocks`, or "" when only blank text follows the finished ones. */
export function openBlock(blocks: MarkdownBlocks): string {
  const tail = blocks.text.slice(blocks.tailStart);
  return tail.trim() === "" ? "" : tail;
}
