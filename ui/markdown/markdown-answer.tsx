import type { Token } from "markdown-it";
import { memo, useMemo, useRef } from "react";
import { hasPrefix } from "./has-prefix";
import { parseMarkdown } from "./markdown-parser";
import { renderMarkdown, renderMarkdownTokens } from "./markdown-render";
import { addsPlainText } from "./plain-continuation";
import { extendMarkdownBlocks, openBlock, type MarkdownBlocks } from "./split-markdown-blocks";
import { useUnparsedText } from "./unparsed-text";
import { useThrottledValue } from "./use-throttled-value";

/** While an answer streams, its last, still growing block is parsed again at most this often. */
export const TAIL_PARSE_INTERVAL_MS = 50;
/**
 * While an answer streams, the blocks it finished are rendered at most this often. Their text is
 * on screen at once as plain text; only their formatting waits, and only in a stream that
 * finishes more than one block in this time (see below and bench/stream-render).
 */
export const FINISHED_BLOCKS_INTERVAL_MS = 250;
// A parse takes time in proportion to the block's length, so a long block is parsed less often:
// parsed every 50 ms, a fast stream of 5,000 words in one paragraph took up to a quarter longer to
// show than plain text. Its newest text is on screen at once either way, as unparsed text.
const TAIL_CHARS_PER_MS = 100;

/** How long an open block of `length` characters waits between parses while it streams. */
function tailParseInterval(length: number): number {
  return Math.max(TAIL_PARSE_INTERVAL_MS, length / TAIL_CHARS_PER_MS);
}

interface BlockProps {
  /** The block's Markdown once it is finished; "" for the open block. */
  source: string;
  /** Tokens already parsed for it: the open block's, or those of its last parse as the open block. */
  tokens: Token[] | null;
}

/**
 * One block. The open block and the finished block it becomes are the same component at the same
 * place, and a finished block takes over the open block's tokens when they were parsed from the
 * same text, so finishing a block neither parses it again nor makes its nodes again.
 */
const MarkdownBlock = memo(
  function MarkdownBlock({ source, tokens }: BlockProps) {
    return tokens ? renderMarkdownTokens(tokens) : renderMarkdown(source);
  },
  // A finished block never changes: only the open one follows its tokens.
  (before, after) => before.source === after.source && (after.source !== "" || before.tokens === after.tokens),
);

/**
 * Whether `a` and `b` hold the same first `count` blocks. A loop rather than `every`: it runs
 * for each block a stream finishes, and Chromium called `every`'s callback for each block compared.
 */
function sameBlocks(a: string[], b: string[], count: number): boolean {
  for (let i = 0; i < count; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Finished blocks are grouped so that adding one re-renders a group, not the whole answer.
const GROUP_SIZE = 32;

/** `blocks` in groups of GROUP_SIZE, reusing each group of `previous` that still holds the same blocks. */
function groupBlocks(previous: string[][], blocks: string[]): string[][] {
  const groups: string[][] = [];
  for (let start = 0; start < blocks.length; start += GROUP_SIZE) {
    const group = blocks.slice(start, start + GROUP_SIZE);
    const old = previous[groups.length];
    groups.push(old && old.length === group.length && sameBlocks(old, group, group.length) ? old : group);
  }
  return groups;
}

interface GroupProps {
  blocks: string[];
  /** The tokens of the block that finished last, parsed while it was open; null when none fit. */
  reused: ParsedTail | null;
  /** The open block, rendered after the group's blocks; only the last group has one. */
  open: Token[] | null;
}

const BlockGroup = memo(function BlockGroup({ blocks, reused, open }: GroupProps) {
  const shown = blocks.map((block, index) => (
    <MarkdownBlock key={index} source={block} tokens={reused?.source === block ? reused.tokens : null} />
  ));
  if (open) shown.push(<MarkdownBlock key={blocks.length} source="" tokens={open} />);
  return shown;
});

interface ParsedTail {
  source: string;
  tokens: Token[];
}

const NO_TAIL: ParsedTail = { source: "", tokens: [] };

/**
 * The open block to render for `tail`: `previous` again while streaming, if `tail` only adds plain
 * text to its end. The added text is then shown as unparsed text, and the block's nodes stay as
 * they are: in WebKit, rendering the same paragraph again lays all of it out again.
 */
function parseTail(previous: ParsedTail, tail: string, streaming: boolean): ParsedTail {
  if (tail === previous.source) return previous;
  if (tail === "") return NO_TAIL;
  const tokens = parseMarkdown(tail);
  const continues = streaming && previous.source !== "" && hasPrefix(tail, previous.source);
  return continues && addsPlainText(previous.tokens, tokens, tail.slice(previous.source.length))
    ? previous
    : { source: tail, tokens };
}

/**
 * The finished blocks in groups, the open block at the end of the last group (or of a new one
 * when the last is full). A group is rendered again only when a block is added to it, or, for the
 * last, when the open block is parsed again.
 */
// Memoised: the answer renders on every streamed frame, mostly with the same blocks and tokens.
const Blocks = memo(function Blocks({
  blocks,
  reused,
  open,
}: {
  blocks: string[];
  reused: ParsedTail | null;
  open: Token[] | null;
}) {
  const previous = useRef<string[][]>([]);
  const groups = useMemo(() => groupBlocks(previous.current, blocks), [blocks]);
  previous.current = groups;
  const last = groups[groups.length - 1];
  const openInLast = open !== null && last !== undefined && last.length < GROUP_SIZE;
  const shown = groups.map((group, index) => (
    <BlockGroup
      key={index}
      blocks={group}
      reused={index === groups.length - 1 ? reused : null}
      open={openInLast && index === groups.length - 1 ? open : null}
    />
  ));
  if (open !== null && !openInLast)
    shown.push(<BlockGroup key={groups.length} blocks={NO_BLOCKS} reused={null} open={open} />);
  return shown;
});

const NO_BLOCKS: string[] = [];

/**
 * The first `count` of `blocks`, the same array while they are the same blocks: a block finished
 * while the shown ones wait for their interval must not render all of them again.
 */
function useLeadingBlocks(blocks: string[], count: number): string[] {
  const kept = useRef({ blocks, count, leading: blocks });
  if (kept.current.blocks !== blocks || kept.current.count !== count) {
    const was = kept.current.leading;
    const same = was.length === count && sameBlocks(was, blocks, count);
    kept.current = { blocks, count, leading: same ? was : count === blocks.length ? blocks : blocks.slice(0, count) };
  }
  return kept.current.leading;
}

/**
 * The answer as Markdown. Finished blocks are parsed once; while `streaming`, those finished since
 * the last render of blocks wait for the next, at most every FINISHED_BLOCKS_INTERVAL_MS, and only the
 * open block is parsed again, at most every tailParseInterval. Text not yet rendered as Markdown
 * is shown as plain text after what is, so every piece is on screen in the frame it arrives in.
 */
export function MarkdownAnswer({ text, streaming = false }: { text: string; streaming?: boolean }) {
  const cut = useRef<MarkdownBlocks | null>(null);
  const container = useRef<HTMLDivElement>(null);
  if (cut.current?.text !== text) cut.current = extendMarkdownBlocks(cut.current, text);
  const { finished, starts } = cut.current;
  // The tail last parsed, kept until the next block finishes, whose tokens they may be.
  const lastParsed = useRef<{
    count: number;
    tail: ParsedTail;
    reused: ParsedTail | null;
    tailShown: boolean;
    keepLast: boolean;
  }>({
    count: finished.length,
    tail: NO_TAIL,
    reused: null,
    tailShown: false,
    keepLast: false,
  });
  const memory = lastParsed.current;
  if (finished.length !== memory.count) {
    // A block was finished: the open block parsed last is its tokens when its text is the block's.
    const block = finished[finished.length - 1];
    const before = memory.tail;
    memory.reused =
      finished.length === memory.count + 1 && block !== undefined && before.source.trimEnd() === block.trimEnd()
        ? { source: block, tokens: before.tokens }
        : null;
    memory.keepLast = finished.length === memory.count + 1 && memory.tailShown;
    memory.count = finished.length;
  }
  // A fast stream finishes a block every frame or two: rendering those of a whole interval in
  // one go runs the parser and the renderer once for several blocks, instead of once for each in
  // a frame of its own, where each run costs several times its share (its code and data are no
  // longer in the processor's caches: parsed one to a frame, blocks took twice as long as
  // parsed eight to a frame). A block that was on screen as the parsed open block is rendered
  // at once, so it never turns back into plain text.
  const throttledCount = useThrottledValue(finished.length, FINISHED_BLOCKS_INTERVAL_MS, streaming);
  let count = Math.min(throttledCount, finished.length);
  if (memory.keepLast && count === finished.length - 1) count = finished.length;
  const shown = useLeadingBlocks(finished, count);
  const waiting = count < finished.length;
  const open = openBlock(cut.current);
  // Each new open block waits a whole interval before its first parse: most blocks (a heading, a
  // list item's paragraph, a short table) finish sooner, and are then parsed once, as finished.
  const throttled = useThrottledValue(open, tailParseInterval(open.length), streaming, {
    restart: cut.current.tailStart,
  });
  // A throttled tail from a block that has since finished would show that block twice; the new
  // block appears at the next parse instead. The open block is shown after the finished ones, so
  // it waits with them.
  const parsed = useRef(NO_TAIL);
  if (!waiting) parsed.current = parseTail(parsed.current, hasPrefix(open, throttled) ? throttled : "", streaming);
  const tail = waiting ? NO_TAIL : parsed.current;
  memory.tail = parsed.current;
  memory.tailShown = tail.source !== "";
  // The parsed block does not show its trailing blank (a paragraph's last space, a code block's
  // last line feed), so the unparsed text starts with it, not glued to the block's last word.
  const unparsed = !streaming ? "" : waiting ? text.slice(starts[count]) : open.slice(tail.source.trimEnd().length);
  useUnparsedText(container, unparsed, tail.source !== "");
  return (
    <div className="markdown" ref={container}>
      <Blocks blocks={shown} reused={memory.reused} open={tail.source !== "" ? tail.tokens : null} />
    </div>
  );
}

// Touches every rule once: the first parse compiles the link finder's large expressions, which
// would otherwise stall the first streamed answer.
const WARM_UP_TEXT =
  "# A\n\n**b** *c* `d` ~~e~~ https://example.org www.example.org a@example.org\n\n- [x] f\n\n| g | h |\n|---|---|\n| 1 | 2 |\n\n```js\ni\n```\n";

/** Parses a sample once, so that the first answer does not pay for the parser's first run. */
export function warmUpMarkdown(): void {
  parseMarkdown(WARM_UP_TEXT);
}
