const TITLE_LENGTH = 42;

/** A conversation title from its first message: white space collapsed, at most 42 characters and "…". */
export function makeTitle(text: string): string {
  const title = text.trim().replace(/\s+/g, " ");
  return title.length > TITLE_LENGTH ? title.slice(0, TITLE_LENGTH) + "…" : title;
}
