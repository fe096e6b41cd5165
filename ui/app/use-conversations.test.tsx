// @vitest-environment jsdom
import { act, useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import "fake-indexeddb/auto";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BEFORE_EXIT_EVENT } from "../bridge";
import { CONVERSATIONS_KEY, ConversationsModel, type ConversationsSnapshot } from "../conversation/store";
import { ManualTimers } from "../conversation/store/test-support/manual-timers";
import { testConversationStore } from "../conversation/store/test-support/test-conversation-store";
import { useConversations } from "./use-conversations";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount: (() => void) | null = null;
afterEach(() => {
  act(() => unmount?.());
  unmount = null;
  window.localStorage.clear();
});

function render(agentId: string | null, model?: ConversationsModel) {
  const seen: { view: (ConversationsSnapshot & { model: ConversationsModel }) | null } = { view: null };
  const container = document.createElement("div");
  const root = createRoot(container);
  function Probe({ agent }: { agent: string | null }) {
    const given = useConversations(agent, model);
    const view = { ...useSyncExternalStore(given.subscribe, given.getSnapshot), model: given };
    seen.view = view;
    return <span>{view.messages.map((m) => m.content).join("|")}</span>;
  }
  act(() => root.render(<Probe agent={agentId} />));
  unmount = () => root.unmount();
  return {
    seen,
    container,
    rerender: (agent: string | null) => act(() => root.render(<Probe agent={agent} />)),
  };
}

describe("useConversations", () => {
  it("renders the model's state and follows the agent", async () => {
    const timers = new ManualTimers();
    const store = testConversationStore();
    await store.ready;
    const model = new ConversationsModel({
      store,
      agentId: "agent-a",
      schedule: timers.schedule,
    });
    const { seen, container, rerender } = render("agent-a", model);
    act(() => {
      seen.view!.model.ensureActive();
      seen.view!.model.setMessages([{ id: "u1", role: "user", content: "hello" }]);
    });
    expect(container.textContent).toBe("hello");
    await act(async () => {
      timers.fireAll();
      await model.settled();
    });
    expect(seen.view!.conversations.map((c) => c.title)).toEqual(["hello"]);
    expect(store.list()).toHaveLength(1);

    rerender(null);
    expect(container.textContent).toBe("");
    expect(seen.view!.conversations).toEqual([]);
    rerender("agent-a");
    await act(() => model.settled());
    expect(container.textContent).toBe("hello");
  });

  it("works over the web view's IndexedDB by default, moving what local storage still holds", async () => {
    const old = [{ id: "old", title: "from before", createdAt: 1, updatedAt: 1, messages: [], agentId: null }];
    window.localStorage.setItem(CONVERSATIONS_KEY, JSON.stringify(old));
    const { seen } = render(null);
    await act(() => seen.view!.model.settled());
    await vi.waitFor(() => expect(seen.view!.conversations.map((c) => c.title)).toEqual(["from before"]));
    expect(window.localStorage.getItem(CONVERSATIONS_KEY)).toBeNull();
    let id = "";
    act(() => {
      id = seen.view!.model.ensureActive();
    });
    expect(seen.view!.activeId).toBe(id);
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it.each([BEFORE_EXIT_EVENT, "pagehide"])("writes a waiting change when the window sends %s", async (event) => {
    const timers = new ManualTimers();
    const store = testConversationStore();
    await store.ready;
    const model = new ConversationsModel({ store, agentId: null, schedule: timers.schedule });
    const { seen } = render(null, model);
    act(() => {
      seen.view!.model.ensureActive();
      seen.view!.model.setMessages([{ id: "u1", role: "user", content: "last words" }]);
    });
    expect(store.list()).toEqual([]);
    act(() => {
      window.dispatchEvent(new Event(event));
    });
    // Started before the event's listeners return: the app ends right after them.
    expect(store.list().map((c) => c.title)).toEqual(["last words"]);
    await model.settled();
    expect((await store.get(model.activeId!))?.messages).toEqual([{ id: "u1", role: "user", content: "last words" }]);
  });
});
