// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { BEFORE_EXIT_EVENT } from "../bridge/before-exit";
import { CONVERSATIONS_KEY, createConversationStore } from "./conversation-store";
import { ConversationsModel } from "./conversations-model";
import { ManualTimers } from "./test-support/manual-timers";
import { useConversations, type ConversationsView } from "./use-conversations";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount: (() => void) | null = null;
afterEach(() => {
  act(() => unmount?.());
  unmount = null;
  window.localStorage.clear();
});

function render(agentId: string | null, model?: ConversationsModel) {
  const seen: { view: ConversationsView | null } = { view: null };
  const container = document.createElement("div");
  const root = createRoot(container);
  function Probe({ agent }: { agent: string | null }) {
    const view = useConversations(agent, model);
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
  it("renders the model's state and follows the agent", () => {
    const timers = new ManualTimers();
    const model = new ConversationsModel({
      store: createConversationStore(() => window.localStorage),
      agentId: "agent-a",
      schedule: timers.schedule,
    });
    const { seen, container, rerender } = render("agent-a", model);
    act(() => {
      seen.view!.ensureActive();
      seen.view!.setMessages([{ id: "u1", role: "user", content: "hello" }]);
    });
    expect(container.textContent).toBe("hello");
    act(() => timers.fireAll());
    expect(seen.view!.conversations.map((c) => c.title)).toEqual(["hello"]);
    expect(JSON.parse(window.localStorage.getItem(CONVERSATIONS_KEY)!)).toHaveLength(1);

    rerender(null);
    expect(container.textContent).toBe("");
    expect(seen.view!.conversations).toEqual([]);
    rerender("agent-a");
    expect(container.textContent).toBe("hello");
  });

  it("works over the web view's local storage by default", () => {
    const { seen } = render(null);
    let id = "";
    act(() => {
      id = seen.view!.ensureActive();
    });
    expect(seen.view!.activeId).toBe(id);
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it.each([BEFORE_EXIT_EVENT, "pagehide"])("writes a waiting change when the window sends %s", (event) => {
    const timers = new ManualTimers();
    const model = new ConversationsModel({ store: createConversationStore(() => window.localStorage), agentId: null, schedule: timers.schedule });
    const { seen } = render(null, model);
    act(() => {
      seen.view!.ensureActive();
      seen.view!.setMessages([{ id: "u1", role: "user", content: "last words" }]);
    });
    expect(window.localStorage.getItem(CONVERSATIONS_KEY)).toBeNull();
    act(() => {
      window.dispatchEvent(new Event(event));
    });
    expect(JSON.parse(window.localStorage.getItem(CONVERSATIONS_KEY)!)[0].title).toBe("last words");
  });
});
