import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { bridge } from "./bridge";
import { BridgeProvider } from "./bridge/bridge-context";
import { PlaceholderPage } from "./app/placeholder-page";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <BridgeProvider bridge={bridge}>
        <PlaceholderPage />
      </BridgeProvider>
    </StrictMode>,
  );
}
