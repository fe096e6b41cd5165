/**
 * Dispatched on the window by the back end just before the application ends, so the page can
 * write what it has not saved yet. Listeners must finish synchronously: the run ends right after.
 */
export const BEFORE_EXIT_EVENT = "tolva:before-exit";
