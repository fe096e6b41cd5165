import { bridge } from "./bridge";
import { mountShell } from "./shell/mount-shell";

const root = document.getElementById("root");
if (root) mountShell(root, bridge);
