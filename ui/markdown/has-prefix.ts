/**
 * Whether `text` begins with `prefix`. Used instead of `startsWith` where a streamed text (the
 * answer, its open block, its unparsed end) is checked against the previous frame's: Chromium's
 * optimised `startsWith` compares a character at a time, and on a 20,000-character answer checked
 * in each of 500 frames it took 11-14 ms, against under 1 ms for comparing a slice, which compares
 * the strings' memory.
 */
export function hasPrefix(text: string, prefix: string): boolean {
  return text.length >= prefix.length && text.slice(0, prefix.length) === prefix;
}
