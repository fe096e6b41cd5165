// Mounts the page: the terms, then the main window.
export { mountShell } from "./mount-shell";
