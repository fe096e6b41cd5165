import { useEffect, useSyncExternalStore } from "react";
import type { TelegramPairing } from "../../capabilities/telegram-setup";
import { type RecordsStore, SETTINGS_SECTIONS, type SettingsSection } from "../common";
import { AccountsSection } from "./accounts-section";
import { AssistantSection } from "./assistant-section";
import { ChannelsSection } from "./channels-section";
import { DeviceCard } from "./device-card";
import { MemorySection } from "./memory-section";
import { OrgSection } from "./org-section";
import type { SectionProps } from "./section-props";
import { SharingSection } from "./sharing-section";
import { ToolsSection } from "./tools-section";
import "./settings.css";

export interface SettingsScreenProps {
  /** The records the window shares; the settings read theirs again when they open. */
  records: RecordsStore;
  /** The section shown; the window may ask for another at any time. */
  section: string;
  onSection(section: SettingsSection): void;
  /** This run's Telegram pairing code and the channel's problems, when there are some to show. */
  pairing?: TelegramPairing | null;
}

function known(section: string): SettingsSection {
  return SETTINGS_SECTIONS.find((s) => s.id === section)?.id ?? "assistant";
}

/** The settings in the main column: the section panel (a drop-down on narrow windows) and one section. */
export function SettingsScreen({ records: store, section, onSection, pairing = null }: SettingsScreenProps) {
  useEffect(() => store.openSettings(), [store]);
  const records = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const current = known(section);
  const props: SectionProps = { store, records };

  return (
    <div className="settings">
      <nav className="settings-nav" aria-label="Settings sections">
        <div className="settings-nav-title">Settings</div>
        <div className="muted small">Tolva for Mac</div>
        <ul>
          {SETTINGS_SECTIONS.map((s) => (
            <li key={s.id}>
              <button
                type="button"
                aria-current={s.id === current ? "page" : undefined}
                className={s.id === current ? "active" : undefined}
                onClick={() => onSection(s.id)}
              >
                {s.label}
              </button>
            </li>
          ))}
        </ul>
        <DeviceCard device={records.device} />
      </nav>
      <div className="settings-body">
        <select
          className="settings-select"
          aria-label="Settings section"
          value={current}
          onChange={(e) => onSection(known(e.target.value))}
        >
          {SETTINGS_SECTIONS.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
        {records.settingsRead && (
          <div className="settings-section" data-section={current}>
            {current === "assistant" && <AssistantSection {...props} />}
            {current === "accounts" && <AccountsSection {...props} />}
            {current === "tools" && <ToolsSection {...props} />}
            {current === "channels" && <ChannelsSection {...props} pairing={pairing} />}
            {current === "memory" && <MemorySection {...props} />}
            {current === "sharing" && <SharingSection {...props} />}
            {current === "org" && <OrgSection {...props} />}
          </div>
        )}
      </div>
    </div>
  );
}
