import { sectionLabel } from "./settings-sections";

/** Stands where the settings screens go; names the section that was asked for. */
export function SettingsPlaceholder({ section }: { section: string }) {
  return (
    <div className="settings-placeholder">
      <h2>{sectionLabel(section)}</h2>
      <p className="muted">Settings</p>
    </div>
  );
}
