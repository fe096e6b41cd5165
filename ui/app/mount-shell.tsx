import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import type { Bridge } from "../bridge";
import { ShellRoot } from "./shell-root";
import { NO_BACKGROUND, oncePerRun, type BackgroundStarters } from "../screens/terms";
import "./shell.css";

/** Renders the app into `element`; the background starters run at most once for this mount. */
export function mountShell(element: HTMLElement, bridge: Bridge, background: BackgroundStarters = NO_BACKGROUND): Root {
  const root = createRoot(element);
  const starters = oncePerRun(background);
  // Rendered at once, with its effects: the first calls to the back end then leave in the task
  // that ran the script, not after a scheduler task and a frame.
  flushSync(() =>
    root.render(
      <StrictMode>
        <ShellRoot bridge={bridge} background={starters} />
      </StrictMode>,
    ),
  );
  return root;
}
