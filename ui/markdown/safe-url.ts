const ALLOWED = new Set(["http:", "https:", "mailto:"]);

/** Keeps links of the answer to web and mail addresses; anything else (javascript:, data:, file:) is dropped. */
export function safeUrl(url: string): string {
  const text = url.trim();
  // Fragments and relative paths carry no scheme of their own.
  if (text.startsWith("#")) return text;
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return "";
  }
  return ALLOWED.has(parsed.protocol) ? text : "";
}
