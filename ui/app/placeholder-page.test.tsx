// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BridgeProvider } from "../bridge/bridge-context";
import { FakeBridge } from "../bridge/fake-bridge";
import { PlaceholderPage } from "./placeholder-page";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("PlaceholderPage", () => {
  let container: HTMLDivElement;
  let root: Root;
  let fake: FakeBridge;

  beforeEach(() => {
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    fake = new FakeBridge();
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  const text = (id: string) => container.querySelector(`[data-testid=${id}]`)?.textContent;
  const render = async () => {
    await act(async () => {
      root.render(
        <BridgeProvider bridge={fake.bridge}>
          <PlaceholderPage />
        </BridgeProvider>,
      );
    });
  };

  it("shows the engine status it reads and every status the back end sends later", async () => {
    await render();
    expect(text("engine-state")).toBe("stopped");
    await act(async () => fake.emit("engine-status", { state: "error", detail: "no model" }));
    expect(text("engine-state")).toBe("error");
    expect(text("engine-detail")).toBe("no model");
  });

  it("accepts the terms through the bridge", async () => {
    let accepted = false;
    fake.handle("terms_accepted", () => accepted).handle("accept_terms", () => {
      accepted = true;
      return null;
    });
    await render();
    expect(text("terms-state")).toBe("not accepted");
    await act(async () => (container.querySelector("[data-testid=accept-terms]") as HTMLButtonElement).click());
    expect(text("terms-state")).toBe("accepted");
    expect(fake.callsOf("accept_terms")).toHaveLength(1);
  });

  it("shows a failed command where the user looks", async () => {
    fake.fail("accept_terms", "Permission denied");
    await render();
    await act(async () => (container.querySelector("[data-testid=accept-terms]") as HTMLButtonElement).click());
    expect(text("error")).toBe("Something went wrong: Permission denied");
    expect(text("terms-state")).toBe("not accepted");
  });

  it("stops listening when it goes away", async () => {
    await render();
    expect(fake.listenerCount("engine-status")).toBe(1);
    act(() => root.unmount());
    expect(fake.listenerCount("engine-status")).toBe(0);
    root = createRoot(container);
  });
});
