export interface CopyPlaces {
  clipboard: Pick<Clipboard, "writeText"> | undefined;
  document: Document;
}

const browser = (): CopyPlaces => ({ clipboard: globalThis.navigator?.clipboard, document: globalThis.document });

/**
 * Puts `text` on the clipboard; resolves whether it got there. When the clipboard is refused it
 * falls back to a hidden text area and the copy command.
 */
export async function copyText(text: string, places: CopyPlaces = browser()): Promise<boolean> {
  try {
    if (!places.clipboard) throw new Error("no clipboard");
    await places.clipboard.writeText(text);
    return true;
  } catch {
    const doc = places.document;
    const area = doc.createElement("textarea");
    area.value = text;
    area.className = "hidden-copy";
    doc.body.append(area);
    area.select();
    let ok = false;
    try {
      ok = doc.execCommand("copy");
    } catch {
      // No copy command either.
    }
    area.remove();
    return ok;
  }
}
