// @vitest-environment jsdom
import { IDBFactory } from "fake-indexeddb";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { ConversationsModel } from "../conversation/store";
import { putRawRecords } from "../conversation/store/test-support/raw-records";
import { testConversationStore } from "../conversation/store/test-support/test-conversation-store";
import { UnreadableNotice, unreadableText } from "./unreadable-notice";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("unreadableText", () => {
  it.each([
    [0, null],
    [1, "One stored conversation could not be read. It is kept as it was, but not listed."],
    [3, "3 stored conversations could not be read. They are kept as they were, but not listed."],
  ])("for %i", (count, text) => expect(unreadableText(count)).toBe(text));
});

describe("the unreadable-conversations notice", () => {
  it("says how many could not be read at start, and goes when dismissed", async () => {
    const factory = new IDBFactory();
    const fine = { id: "fine", title: "ok", createdAt: 1, updatedAt: 1, agentId: null };
    await putRawRecords(factory, [{ summary: fine }, { summary: { ...fine, id: "bad", title: { x: 1 } } }]);
    const store = testConversationStore({ indexedDB: factory });
    const model = new ConversationsModel({ store, agentId: null });
    const container = document.createElement("div");
    const root = createRoot(container);
    act(() => root.render(<UnreadableNotice conversations={model} />));
    expect(container.textContent).toBe("");
    await act(() => store.ready);
    expect(container.querySelector('[role="status"]')?.textContent).toBe(
      "One stored conversation could not be read. It is kept as it was, but not listed.Dismiss",
    );
    act(() => container.querySelector("button")!.click());
    expect(container.textContent).toBe("");
    act(() => root.unmount());
  });
});
