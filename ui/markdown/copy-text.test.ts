// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { copyText } from "./copy-text";

/** A page whose copy command reports the selected text area's value, as a browser's would copy it. */
function page(copyWorks: boolean) {
  const copied: string[] = [];
  const doc = document.implementation.createHTMLDocument("copy");
  doc.execCommand = (command: string) => {
    const area = doc.querySelector("textarea.hidden-copy") as HTMLTextAreaElement | null;
    if (command !== "copy" || !area || !copyWorks) return false;
    copied.push(area.value);
    return true;
  };
  return { doc, copied };
}

describe("copyText", () => {
  it("writes to the clipboard when it may", async () => {
    const written: string[] = [];
    const { doc, copied } = page(true);
    const clipboard = { writeText: async (text: string) => void written.push(text) };
    await expect(copyText("let x = 1;", { clipboard, document: doc })).resolves.toBe(true);
    expect(written).toEqual(["let x = 1;"]);
    expect(copied).toEqual([]);
  });

  it.each([
    ["refused", { writeText: () => Promise.reject(new Error("not allowed")) }],
    ["missing", undefined],
  ])("falls back to the copy command when the clipboard is %s, leaving nothing behind", async (_, clipboard) => {
    const { doc, copied } = page(true);
    await expect(copyText("a\nb", { clipboard, document: doc })).resolves.toBe(true);
    expect(copied).toEqual(["a\nb"]);
    expect(doc.querySelector("textarea")).toBeNull();
  });

  it("says so when nothing could copy", async () => {
    const { doc } = page(false);
    await expect(copyText("x", { clipboard: undefined, document: doc })).resolves.toBe(false);
    expect(doc.querySelector("textarea")).toBeNull();
  });
});
