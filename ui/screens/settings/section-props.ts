import type { Bridge } from "../../bridge";
import type { SettingsRecords, SettingsStore } from "./model/settings-store";

export interface SectionProps {
  bridge: Bridge;
  store: SettingsStore;
  records: SettingsRecords;
}
