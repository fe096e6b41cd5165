// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CodeBlock, COPIED_MS } from "./code-block";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("CodeBlock's copy button", () => {
  let container: HTMLDivElement;
  let root: ReturnType<typeof createRoot>;
  let written: string[];
  let refuse: boolean;
  beforeEach(() => {
    vi.useFakeTimers();
    written = [];
    refuse = false;
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        writeText: async (text: string) => {
          if (refuse) throw new Error("refused");
          written.push(text);
        },
      },
    });
    // Without a clipboard the fallback's copy command fails too.
    document.execCommand = () => false;
    container = document.createElement("div");
    root = createRoot(container);
    act(() => root.render(<CodeBlock language="ts" code={"const a = 1;\nconst b = 2;"} />));
  });
  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
  });

  const button = () => container.querySelector("button.code-copy")!;
  const click = async () => {
    await act(async () => {
      button().dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
  };
  const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it("copies the code and says so until COPIED_MS after the last copy", async () => {
    await click();
    expect(written).toEqual(["const a = 1;\nconst b = 2;"]);
    expect(button().textContent).toBe("Copied");
    wait(COPIED_MS / 2);
    // A second copy starts the time again rather than ending at the first one's.
    await click();
    wait(COPIED_MS - 1);
    expect(button().textContent).toBe("Copied");
    wait(1);
    expect(button().textContent).toBe("Copy");
  });

  it("says nothing was copied when the copy failed", async () => {
    refuse = true;
    await click();
    expect(written).toEqual([]);
    expect(button().textContent).toBe("Copy");
  });
});
