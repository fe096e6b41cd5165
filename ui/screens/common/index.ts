// What more than one screen shows, and the records they share.
export { type Records, RecordsStore } from "./model/records-store";
export { SETTINGS_SECTIONS, type SettingsSection } from "./settings-sections";
export { Wordmark } from "./wordmark";
export { ErrorBoundary, type ErrorBoundaryProps } from "./error-boundary";
