// The settings screen. Loaded with import().
export { SettingsScreen } from "./settings-screen";
