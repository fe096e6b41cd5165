import { type Bridge, errorText, type ContributionSettings } from "../../bridge";

export interface SharingSettingsDeps {
  bridge: Pick<Bridge, "setSettings">;
  /** The settings the window shows; null until they are read. */
  current(): ContributionSettings | null;
  show(settings: ContributionSettings): void;
  /** Runs once new settings are stored (the eligibility depends on them). */
  stored(): Promise<void> | void;
}

/**
 * Shows `next` at once, then stores it. When storing fails the window shows the value it had
 * before again, unless another change has been shown since. Resolves null once stored, else the
 * error text.
 */
export async function saveSharingSettings(
  next: ContributionSettings,
  deps: SharingSettingsDeps,
): Promise<string | null> {
  const before = deps.current();
  deps.show(next);
  try {
    await deps.bridge.setSettings(next);
  } catch (error) {
    if (before && deps.current() === next) deps.show(before);
    return errorText(error);
  }
  await deps.stored();
  return null;
}
