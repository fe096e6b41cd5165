import { useRef, useState } from "react";
import { copyText } from "./copy-text";

export const COPIED_MS = 1600;

export function CodeBlock({ language, code }: { language: string; code: string }) {
  const [copied, setCopied] = useState(false);
  // A timer set by the click rather than an effect: an effect would make every code block's
  // mount schedule a task of its own to run it, while an answer streams.
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const copy = async () => {
    if (!(await copyText(code))) return;
    clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <div className="code-block">
      <div className="code-header">
        <span className="code-language">{language || "code"}</span>
        <button type="button" className="code-copy" onClick={() => void copy()}>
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
