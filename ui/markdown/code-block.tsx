import { useEffect, useState } from "react";
import { copyText } from "./copy-text";

export const COPIED_MS = 1600;

export function CodeBlock({ language, code }: { language: string; code: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <div className="code-block">
      <div className="code-header">
        <span className="code-language">{language || "code"}</span>
        <button
          type="button"
          className="code-copy"
          onClick={() => void copyText(code).then((ok) => ok && setCopied(true))}
        >
          {copied ? "Copied" : "Copy"}
        </button>
      </div>
      <pre>
        {/* The code is a text node of its own, not the element's text content: React would
            otherwise write it into the streamed text shown after it (see unparsed-text.ts). */}
        <code>
          <>{code}</>
        </code>
      </pre>
    </div>
  );
}
