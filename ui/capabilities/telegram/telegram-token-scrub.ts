const HIDDEN = "[bot token]";

/**
 * The text with every copy of the bot token taken out, also in its escaped forms, so an error
 * that quotes a request address never carries the token further.
 */
export function scrubToken(text: string, token: string): string {
  if (token === "") return text;
  let out = text;
  for (const form of new Set([token, encodeURIComponent(token), encodeTokenForPath(token)])) {
    out = out.split(form).join(HIDDEN);
  }
  return out;
}

/** The token as it goes into a request path: escaped, except the colon every real token has. */
export function encodeTokenForPath(token: string): string {
  return encodeURIComponent(token).replace(/%3A/gi, ":");
}
