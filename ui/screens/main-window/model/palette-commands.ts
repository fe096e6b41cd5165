import type { Agent } from "../../../bridge";
import { SETTINGS_SECTIONS } from "../../common";

export interface PaletteCommand {
  id: string;
  label: string;
  group: string;
  run(): void;
}

export interface PaletteActions {
  newChat(): void;
  selectAgent(id: string | null): void;
  openSettings(section: string): void;
  toggleSharing(): void;
  clearMemory(): void;
}

/** The palette's commands in their listed order. `paused` is null until the settings are loaded. */
export function paletteCommands(
  agents: readonly Agent[],
  paused: boolean | null,
  actions: PaletteActions,
): PaletteCommand[] {
  const commands: PaletteCommand[] = [
    { id: "new-chat", label: "New chat", group: "Chat", run: actions.newChat },
    { id: "agent:default", label: "Switch to Tolva (default)", group: "Agent", run: () => actions.selectAgent(null) },
    ...agents.map((a) => ({
      id: `agent:${a.id}`,
      label: `Switch to ${a.name}`,
      group: "Agent",
      run: () => actions.selectAgent(a.id),
    })),
    ...SETTINGS_SECTIONS.map((s) => ({
      id: `settings:${s.id}`,
      label: `Open ${s.label} settings`,
      group: "Settings",
      run: () => actions.openSettings(s.id),
    })),
  ];
  if (paused !== null)
    commands.push({
      id: "sharing",
      label: paused ? "Resume sharing" : "Pause sharing",
      group: "Sharing",
      run: actions.toggleSharing,
    });
  commands.push({ id: "clear-memory", label: "Clear memory", group: "Memory", run: actions.clearMemory });
  return commands;
}
