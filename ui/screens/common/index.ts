// What more than one screen shows, and the records they share.
export {
  type Every,
  INITIAL_RECORDS,
  KEYRING_POLL_MS,
  type Records,
  RecordsStore,
  TELEGRAM_POLL_MS,
} from "./model/records-store";
export { SETTINGS_SECTIONS, type SettingsSection } from "./settings-sections";
export { Wordmark } from "./wordmark";
