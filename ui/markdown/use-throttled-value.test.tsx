// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TIMER_LATE_MS, useThrottledValue } from "./use-throttled-value";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("useThrottledValue", () => {
  let clock = 0;
  const now = () => clock;
  const seen: string[] = [];
  function Probe({
    value,
    active,
    restart = 0,
    interval = 50,
  }: {
    value: string;
    active: boolean;
    restart?: number;
    interval?: number;
  }) {
    seen.push(useThrottledValue(value, interval, active, { now, restart }));
    return null;
  }
  let root: ReturnType<typeof createRoot>;
  beforeEach(() => {
    vi.useFakeTimers();
    clock = 0;
    seen.length = 0;
    root = createRoot(document.createElement("div"));
  });
  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
  });
  const show = (value: string, active = true, restart = 0, interval = 50) =>
    act(() => root.render(<Probe value={value} active={active} restart={restart} interval={interval} />));
  const advance = (ms: number) =>
    act(() => {
      clock += ms;
      vi.advanceTimersByTime(ms);
    });

  it("holds changes back within the interval and shows the newest one at its end", () => {
    show("a");
    show("ab");
    expect(seen.at(-1)).toBe("ab");
    advance(10);
    show("abc");
    show("abcd");
    expect(seen.at(-1)).toBe("ab");
    // The interval is over, but its timer gives a streamed render the chance to take the value.
    advance(40);
    expect(seen.at(-1)).toBe("ab");
    advance(TIMER_LATE_MS);
    expect(seen.at(-1)).toBe("abcd");
    expect(seen).not.toContain("abc");
  });

  it("takes the newest value in the first render after the interval, and its timer then renders nothing", () => {
    show("a");
    show("ab");
    show("abc");
    // The interval ends with no timer run: the next render takes the value itself.
    clock += 50;
    show("abcd");
    expect(seen.at(-1)).toBe("abcd");
    // The timer set for "abc" finds nothing newer to show.
    const renders = seen.length;
    act(() => vi.advanceTimersByTime(50));
    expect(seen.length).toBe(renders);
    // A new interval began with "abcd": the next change waits for it.
    show("abcde");
    expect(seen.at(-1)).toBe("abcd");
    advance(50 + TIMER_LATE_MS);
    expect(seen.at(-1)).toBe("abcde");
  });

  it("shows the value at once when it is no longer active", () => {
    show("a");
    show("ab");
    show("abc");
    expect(seen.at(-1)).toBe("ab");
    show("abcd", false);
    expect(seen.at(-1)).toBe("abcd");
  });

  it("waits a whole interval after a restart before taking a value, and its timer then shows the newest", () => {
    show("a");
    advance(60);
    // The interval is over, but a restart begins a new one: "b" replaces "a" rather than growing it.
    show("b", true, 1);
    expect(seen.at(-1)).toBe("a");
    advance(30);
    show("bc", true, 1);
    expect(seen.at(-1)).toBe("a");
    // Another restart before that interval ends begins yet another.
    show("d", true, 2);
    advance(40);
    show("de", true, 2);
    expect(seen.at(-1)).toBe("a");
    advance(10 + TIMER_LATE_MS);
    expect(seen.at(-1)).toBe("de");
    expect(seen).not.toContain("b");
    expect(seen).not.toContain("bc");
  });

  it("keeps one timer while short blocks replace each other, moved by its own wakes without a render", () => {
    const clear = vi.spyOn(globalThis, "clearTimeout");
    show("a");
    show("ab");
    advance(10);
    show("abc");
    expect(vi.getTimerCount()).toBe(1);
    // Blocks replaced before their interval ends: each restart moves the interval's end, the
    // timer wakes past its old end and arms itself for the new one, and nothing renders for it.
    for (let block = 1; block <= 5; block++) {
      advance(30);
      const renders = seen.length;
      show(`block ${block}`, true, block);
      show(`block ${block}!`, true, block);
      expect(seen.length).toBe(renders + 2);
      expect(vi.getTimerCount()).toBe(1);
    }
    expect(seen.at(-1)).toBe("ab");
    expect(clear).not.toHaveBeenCalled();
    // A render past the interval's end takes the value itself; the timer then wakes to nothing.
    clock += 50;
    show("block 5!!", true, 5);
    expect(seen.at(-1)).toBe("block 5!!");
    const renders = seen.length;
    advance(50 + TIMER_LATE_MS);
    expect(seen.length).toBe(renders);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("moves its timer earlier when a restart shortens the interval, and clears it when no longer active", () => {
    show("a", true, 0, 200);
    show("ab", true, 0, 200);
    advance(10);
    show("abc", true, 0, 200);
    // The long block is replaced by a short one whose interval ends first.
    advance(10);
    show("d", true, 1, 50);
    advance(50 + TIMER_LATE_MS);
    expect(seen.at(-1)).toBe("d");
    show("de", true, 1, 50);
    expect(vi.getTimerCount()).toBe(1);
    show("def", false, 1, 50);
    expect(seen.at(-1)).toBe("def");
    expect(vi.getTimerCount()).toBe(0);
  });
});
