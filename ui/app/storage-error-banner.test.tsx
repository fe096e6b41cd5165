// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { IndexedDbConversationStore, ConversationsModel } from "../conversation/store";
import { fakeDisk } from "../conversation/store/test-support/full-disk";
import { ManualTimers } from "../conversation/store/test-support/manual-timers";
import { testConversationStore } from "../conversation/store/test-support/test-conversation-store";
import { StorageErrorBanner } from "./storage-error-banner";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function show(model: ConversationsModel) {
  const container = document.createElement("div");
  const root = createRoot(container);
  act(() => root.render(<StorageErrorBanner conversations={model} />));
  return { container, unmount: () => act(() => root.unmount()) };
}

describe("the storage error banner", () => {
  it("shows a failed save as an alert and goes once a save works", async () => {
    const disk = await fakeDisk();
    const store = testConversationStore();
    await store.ready;
    const timers = new ManualTimers();
    const model = new ConversationsModel({ store, agentId: null, schedule: timers.schedule });
    const { container, unmount } = show(model);
    try {
      expect(container.textContent).toBe("");
      disk.room = 10;
      model.ensureActive();
      await act(async () => {
        model.setMessages([{ id: "u", role: "user", content: "too long for the disk" }]);
        timers.fireAll();
        await model.settled();
      });
      expect(container.querySelector('[role="alert"]')?.textContent).toBe(
        "This conversation could not be saved: there is no room left on the disk. Nothing already saved was deleted.",
      );
      disk.room = Infinity;
      await act(async () => {
        model.setMessages((previous) => [...previous, { id: "v", role: "user", content: "again" }]);
        timers.fireAll();
        await model.settled();
      });
      expect(container.textContent).toBe("");
    } finally {
      unmount();
      disk.restore();
    }
  });

  it("says when conversations cannot be stored at all", async () => {
    const store = new IndexedDbConversationStore({ indexedDB: undefined });
    await store.ready;
    const { container, unmount } = show(new ConversationsModel({ store, agentId: null }));
    expect(container.textContent).toBe("Conversations cannot be saved: this window offers no IndexedDB.");
    unmount();
  });
});
