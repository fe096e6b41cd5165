export const SIDEBAR_COLLAPSED_KEY = "tolva.sidebar.collapsed";

/** Whether the sidebar was left collapsed; storage errors count as expanded. */
export function readSidebarCollapsed(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): boolean {
  try {
    return storage?.getItem(SIDEBAR_COLLAPSED_KEY) === "1";
  } catch {
    return false;
  }
}

export function writeSidebarCollapsed(
  collapsed: boolean,
  storage: Pick<Storage, "setItem"> | undefined = globalThis.localStorage,
): void {
  try {
    storage?.setItem(SIDEBAR_COLLAPSED_KEY, collapsed ? "1" : "0");
  } catch {
    // A full or refused storage only loses the remembered state.
  }
}
