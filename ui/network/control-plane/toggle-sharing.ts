import { saveSharingSettings, type SharingSettingsDeps } from "./save-sharing-settings";

/** Pauses or resumes sharing as `saveSharingSettings` saves; resolves whether it was stored. */
export async function toggleSharing(deps: SharingSettingsDeps): Promise<boolean> {
  const before = deps.current();
  if (!before) return false;
  return (await saveSharingSettings({ ...before, paused: !before.paused }, deps)) === null;
}
