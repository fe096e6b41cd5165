import { useCallback, useEffect, useState } from "react";
import type { Bridge } from "../bridge/bridge";
import type { AgentsFile, ContributionSettings, EngineStatus, McpToolDescription, ProviderAccount, Schedule } from "../bridge/types";
import type { Eligibility, OrgPolicy } from "../network/control-plane-types";
import { fetchEligibility } from "../network/fetch-eligibility";
import { fetchOrgPolicy } from "../network/fetch-org-policy";
import { EMPTY_AGENTS } from "../capabilities/agent-persona";

export interface ShellData {
  engine: EngineStatus;
  accounts: ProviderAccount[];
  agents: AgentsFile;
  policy: OrgPolicy | null;
  schedules: Schedule[];
  settings: ContributionSettings | null;
  eligibility: Eligibility | null;
  connectorTools: McpToolDescription[];
}

const INITIAL: ShellData = {
  engine: { state: "stopped" },
  accounts: [],
  agents: EMPTY_AGENTS,
  policy: null,
  schedules: [],
  settings: null,
  eligibility: null,
  connectorTools: [],
};

/** Loads `read` into one member; a failed read keeps what was shown. */
function loader<K extends keyof ShellData>(set: (update: (d: ShellData) => ShellData) => void, key: K, read: () => Promise<ShellData[K]>) {
  return () =>
    read().then(
      (value) => set((d) => ({ ...d, [key]: value })),
      () => {},
    );
}

/** The records the main window shows, read when the window opens and kept current. */
export function useShellData(bridge: Bridge) {
  const [data, setData] = useState<ShellData>(INITIAL);
  const set = useCallback((update: (d: ShellData) => ShellData) => setData(update), []);

  const reloadEligibility = useCallback(() => loader(set, "eligibility", () => fetchEligibility({ bridge }))(), [bridge, set]);

  const reloadRecords = useCallback(() => {
    void loader(set, "accounts", () => bridge.getProviderAccounts())();
    void loader(set, "agents", () => bridge.agentsApi.get())();
    void loader(set, "policy", () => fetchOrgPolicy({ bridge }))();
    void loader(set, "schedules", () => bridge.schedulesList())();
    void loader(set, "settings", () => bridge.getSettings())();
    void reloadEligibility();
  }, [bridge, set, reloadEligibility]);

  useEffect(() => {
    const listTools = loader(set, "connectorTools", () => bridge.mcpListTools());
    void listTools();
    reloadRecords();
    const offEngine = bridge.onEngineStatus((engine) => set((d) => ({ ...d, engine })));
    const offMcp = bridge.onMcpChanged(() => void listTools());
    return () => {
      offEngine();
      offMcp();
    };
  }, [bridge, set, reloadRecords]);

  return { data, setData: set, reloadRecords, reloadEligibility };
}
