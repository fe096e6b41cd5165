// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./error-boundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  vi.restoreAllMocks();
});

/** A part that fails to draw while `broken.now` holds, as a stored object where text belongs would. */
function Part({ broken }: { broken: { now: boolean } }) {
  if (broken.now) return <span>{{ title: "an object" } as unknown as string}</span>;
  return <span>drawn</span>;
}

function show(broken: { now: boolean }, extra: { leave?: () => void; reload?: () => void } = {}) {
  // React reports a caught render error on the console; the test looks at the page instead.
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const container = document.createElement("div");
  const root = createRoot(container);
  act(() =>
    root.render(
      <div>
        <p>beside it</p>
        <ErrorBoundary
          part="The sidebar"
          leave={extra.leave && { label: "New chat", run: extra.leave }}
          reload={extra.reload}
        >
          <Part broken={broken} />
        </ErrorBoundary>
      </div>,
    ),
  );
  cleanup = () => act(() => root.unmount());
  const button = (label: string) =>
    [...container.querySelectorAll("button")].find((b) => b.textContent === label) ?? null;
  return { container, button };
}

describe("ErrorBoundary", () => {
  it("shows what failed in its part while the rest of the page stays", () => {
    const { container } = show({ now: true });
    expect(container.textContent).toContain("beside it");
    const alert = container.querySelector('[role="alert"]');
    expect(alert?.textContent).toMatch(/^The sidebar could not be shown: Objects are not valid as a React child/);
  });

  it("draws the part again on Try again once it can be drawn", () => {
    const broken = { now: true };
    const { container, button } = show(broken);
    broken.now = false;
    act(() => button("Try again")!.click());
    expect(container.textContent).toBe("beside itdrawn");
  });

  it("stays on the error when trying again fails again", () => {
    const { container, button } = show({ now: true });
    act(() => button("Try again")!.click());
    expect(container.querySelector('[role="alert"]')).not.toBeNull();
  });

  it("offers the part's other way on, and a reload", () => {
    const broken = { now: true };
    const leave = vi.fn(() => (broken.now = false));
    const reload = vi.fn();
    const { container, button } = show(broken, { leave, reload });
    act(() => button("Reload window")!.click());
    expect(reload).toHaveBeenCalledTimes(1);
    act(() => button("New chat")!.click());
    expect(leave).toHaveBeenCalledTimes(1);
    expect(container.textContent).toBe("beside itdrawn");
  });

  it("draws its part as is while nothing fails", () => {
    const { container, button } = show({ now: false });
    expect(container.textContent).toBe("beside itdrawn");
    expect(button("Try again")).toBeNull();
  });
});
