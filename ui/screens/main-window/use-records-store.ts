import { useEffect, useState } from "react";
import type { Bridge } from "../../bridge";
import { RecordsStore } from "../common";

/** The records of the window and its settings for this bridge, read when the window opens and kept current. */
export function useRecordsStore(bridge: Bridge): RecordsStore {
  const [store] = useState(() => new RecordsStore({ bridge }));
  useEffect(() => store.start(), [store]);
  return store;
}
