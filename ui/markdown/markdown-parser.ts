// markdown-it 14, not 15: the builds of 15 make every token through a class-field helper, and
// parse the same answers, to the same output, 1.4 (15.2) to 3.6 (15.0) times slower.
import MarkdownIt, { type StateCore, type Token } from "markdown-it";

const TASK_MARKER = /^\[([ xX])\][ \t]/;

// GitHub's task lists: "- [x] done" becomes a checked box at the start of the item.
function taskLists(state: StateCore): void {
  const tokens = state.tokens;
  for (let i = 2; i < tokens.length; i++) {
    const inline = tokens[i]!;
    if (
      inline.type !== "inline" ||
      tokens[i - 1]!.type !== "paragraph_open" ||
      tokens[i - 2]!.type !== "list_item_open"
    )
      continue;
    const first = inline.children?.[0];
    const marker = first?.type === "text" ? TASK_MARKER.exec(first.content) : null;
    if (!first || !marker) continue;
    first.content = first.content.slice(marker[0].length);
    const box = new state.Token("task_checkbox", "input", 0);
    box.meta = { checked: marker[1] !== " " };
    inline.children!.unshift(box);
    tokens[i - 2]!.meta = { task: true };
  }
}

const GFM_AUTOLINK = /^(https?:\/\/|www\.|mailto:)/i;

// GitHub links bare addresses only when they start with "www." or a scheme (and e-mail
// addresses): "README.md" or "example.org" in a sentence stay text.
function gfmAutolinks(state: StateCore): void {
  for (const block of state.tokens) {
    const children = block.type === "inline" ? block.children : null;
    // Most blocks have no linkified address; leave their tokens as they are.
    if (!children?.some((t) => t.markup === "linkify")) continue;
    const kept: Token[] = [];
    for (let i = 0; i < children.length; i++) {
      const token = children[i]!;
      const text = children[i + 1];
      // A linkified address is always link_open, its text, link_close.
      if (
        token.type === "link_open" &&
        token.markup === "linkify" &&
        text &&
        !GFM_AUTOLINK.test(text.content) &&
        !text.content.includes("@")
      ) {
        kept.push(text);
        i += 2;
        continue;
      }
      kept.push(token);
    }
    block.children = kept;
  }
}

// Raw HTML stays text (html: false); link addresses are filtered where they are rendered, so a
// refused link still shows its words.
const parser = new MarkdownIt({ html: false, linkify: true });
parser.validateLink = () => true;
parser.linkify.set({ fuzzyLink: true });
parser.core.ruler.after("linkify", "gfm_autolinks", gfmAutolinks);
parser.core.ruler.after("inline", "task_lists", taskLists);

/** The tokens of GitHub-flavoured Markdown: tables, strikethrough, autolinks and task lists. */
export function parseMarkdown(source: string): Token[] {
  return parser.parse(source, {});
}
