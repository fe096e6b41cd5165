import { mountShell } from "./app";
import { connectBridge } from "./bridge";
import { telegramPairing } from "./capabilities/telegram-setup";
import type { BackgroundStarters } from "./screens/terms";

const bridge = connectBridge();

// The background work starts only after the terms check, so its code loads after the first command.
const background: BackgroundStarters = {
  startNetworkNode: () => void import("./network/node").then((m) => m.startNetworkNode(bridge)),
  startTelegramLoop: () =>
    void import("./capabilities/telegram").then((m) => m.startTelegramLoop(bridge, telegramPairing)),
};

const root = document.getElementById("root");
if (root) mountShell(root, bridge, background);
