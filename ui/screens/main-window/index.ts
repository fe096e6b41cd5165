// The main window: sidebar, chat, status line, command palette.
export { AssistantMessage } from "./assistant-message";
export { preloadLaterParts } from "./later-parts";
export { MainWindow } from "./main-window";
export { useFrameSnapshot } from "./use-frame-snapshot";
export { useRecordsStore } from "./use-records-store";
