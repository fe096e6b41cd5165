export const SETTINGS_SECTIONS = [
  { id: "assistant", label: "Assistant" },
  { id: "accounts", label: "Accounts" },
  { id: "tools", label: "Tools" },
  { id: "channels", label: "Channels" },
  { id: "memory", label: "Memory & Schedules" },
  { id: "sharing", label: "Sharing" },
  { id: "org", label: "Organisation" },
] as const;

export type SettingsSection = (typeof SETTINGS_SECTIONS)[number]["id"];
