import { useEffect, useState, useSyncExternalStore } from "react";
import type { Bridge } from "../../bridge";
import { ShellDataStore } from "./model/shell-data-store";

/** The main window's records for this bridge, read when the window opens and kept current. */
export function useShellData(bridge: Bridge) {
  const [store] = useState(() => new ShellDataStore(bridge));
  useEffect(() => store.start(), [store]);
  const data = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return { data, store };
}
