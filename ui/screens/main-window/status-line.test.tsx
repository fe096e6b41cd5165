// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { StatusLine, type StatusLineProps } from "./status-line";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** What a screen reader takes from the element: its text without the parts hidden from it. */
function spokenText(node: Node): string {
  if (node instanceof Element && node.getAttribute("aria-hidden") === "true") return "";
  if (node.nodeType === Node.TEXT_NODE) return node.textContent ?? "";
  return [...node.childNodes].map(spokenText).join("");
}

const props = (seconds: number): StatusLineProps => ({
  activity: { activity: "writing" },
  busy: true,
  seconds,
  engineText: null,
  keyringText: null,
  agentName: "Tolva",
  routingText: "Local",
  scheduleCount: 0,
  openSettings: () => {},
});

describe("the status line", () => {
  it("shows the busy seconds but keeps them out of what its status region says", () => {
    const container = document.createElement("div");
    const root = createRoot(container);
    const region = () => container.querySelector('[role="status"]')!;
    act(() => root.render(<StatusLine {...props(1)} />));
    const said = spokenText(region());
    act(() => root.render(<StatusLine {...props(7)} />));
    expect(region().textContent).toContain("7s");
    expect(spokenText(region())).toBe(said);
    expect(said).toContain("Writing…");
    act(() => root.unmount());
  });
});
