// What more than one screen shows.
export { SETTINGS_SECTIONS, type SettingsSection } from "./settings-sections";
export { Wordmark } from "./wordmark";
