import { useEffect, useState } from "react";

export const COPIED_MS = 1600;

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // The clipboard was refused: fall back to a hidden text area and the copy command.
    const area = document.createElement("textarea");
    area.value = text;
    area.className = "hidden-copy";
    document.body.append(area);
    area.select();
    const ok = document.execCommand("copy");
    area.remove();
    return ok;
  }
}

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
        <button type="button" className="code-copy" onClick={() => void copyText(code).then((ok) => ok && setCopied(true))}>
          {copied ? "Copied" : "Copy"}
        </button>
      </div>
      <pre>
        <code>{code}</code>
      </pre>
    </div>
  );
}
