import { memo, useMemo } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { CodeBlock } from "./code-block";
import { safeUrl } from "./safe-url";
import { splitMarkdownBlocks } from "./split-markdown-blocks";
import { useThrottledValue } from "./use-throttled-value";

/** While an answer streams, its last, still growing block is parsed again at most this often. */
export const TAIL_PARSE_INTERVAL_MS = 50;

interface HastNode {
  type: string;
  value?: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

function textOf(node: HastNode): string {
  if (node.type === "text") return node.value ?? "";
  return (node.children ?? []).map(textOf).join("");
}

function languageOf(node: HastNode | undefined): string {
  const classes = node?.properties?.className;
  const list = Array.isArray(classes) ? classes.map(String) : [];
  const language = list.find((c) => c.startsWith("language-"));
  return language ? language.slice("language-".length) : "";
}

const components: Components = {
  // Answers load nothing: an image is shown as its description.
  img({ alt }) {
    return alt ? <span className="image-alt">[{alt}]</span> : null;
  },
  pre({ node }) {
    const code = (node as HastNode | undefined)?.children?.find((c) => c.tagName === "code");
    const text = code ? textOf(code).replace(/\n$/, "") : "";
    return <CodeBlock language={languageOf(code)} code={text} />;
  },
  a({ href, children }) {
    // A link whose address was dropped stays as its text, so it cannot open the page itself.
    if (!href) return <span className="dropped-link">{children}</span>;
    return (
      <a href={href} target="_blank" rel="noreferrer noopener">
        {children}
      </a>
    );
  },
};

// Raw HTML in the answer is never turned into elements: without rehype-raw it is dropped.
const MarkdownBlock = memo(function MarkdownBlock({ source }: { source: string }) {
  return (
    <Markdown remarkPlugins={[remarkGfm]} urlTransform={safeUrl} components={components}>
      {source}
    </Markdown>
  );
});

/**
 * The answer as Markdown. Finished blocks keep their rendering; while `streaming`, only the last
 * block is parsed again, and at most every TAIL_PARSE_INTERVAL_MS.
 */
export function MarkdownAnswer({ text, streaming = false }: { text: string; streaming?: boolean }) {
  const blocks = useMemo(() => splitMarkdownBlocks(text), [text]);
  const finished = blocks.slice(0, -1);
  const tail = useThrottledValue(blocks.at(-1) ?? "", TAIL_PARSE_INTERVAL_MS, streaming);
  return (
    <div className="markdown">
      {finished.map((block, index) => (
        <MarkdownBlock key={index} source={block} />
      ))}
      {tail !== "" && <MarkdownBlock key={finished.length} source={tail} />}
    </div>
  );
}
