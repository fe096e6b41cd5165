// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../conversation/store";
import { AnswerAnnouncer } from "./answer-announcer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const answer = (content: string, pending: boolean, id = "a"): ChatMessage => ({
  id,
  role: "assistant",
  content,
  pending,
});

describe("the answer announcer", () => {
  it("says a finished answer once and forgets it when another conversation is shown", () => {
    const container = document.createElement("div");
    const root = createRoot(container);
    const region = () => container.querySelector("[aria-live=polite]")!;
    act(() => root.render(<AnswerAnnouncer messages={[answer("Hel", true)]} />));
    act(() => root.render(<AnswerAnnouncer messages={[answer("Hello", true)]} />));
    expect(region().textContent).toBe("");
    act(() => root.render(<AnswerAnnouncer messages={[answer("Hello.", false)]} />));
    expect(region().textContent).toBe("Tolva answered: Hello.");
    act(() => root.render(<AnswerAnnouncer messages={[answer("Old answer", false, "other")]} />));
    expect(region().textContent).toBe("");
    act(() => root.unmount());
  });
});
