/**
 * Splits Markdown into top-level blocks at blank lines outside fenced code, so finished blocks can be
 * rendered once and only the last, growing block is parsed again. Lists and tables stay whole as long
 * as they have no blank line inside; a blank line inside a list only splits it into two lists.
 */
export function splitMarkdownBlocks(text: string): string[] {
  const blocks: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  for (const line of text.split("\n")) {
    const marker = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
    if (fence === null && marker?.[1]) fence = marker[1];
    else if (fence !== null && marker?.[1] && marker[1][0] === fence[0] && marker[1].length >= fence.length && line.trim() === marker[1]) fence = null;
    if (fence === null && line.trim() === "" && current.length > 0) {
      blocks.push(current.join("\n"));
      current = [];
      continue;
    }
    if (fence === null && line.trim() === "" ) continue;
    current.push(line);
  }
  if (current.length > 0) blocks.push(current.join("\n"));
  return blocks;
}
