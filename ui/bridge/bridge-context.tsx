import { createContext, useContext, type ReactNode } from "react";
import type { Bridge } from "./bridge";
import { bridge as realBridge } from "./index";

const BridgeContext = createContext<Bridge>(realBridge);

/** Gives the components below it this bridge (tests pass a FakeBridge's `bridge`). */
export function BridgeProvider({ bridge, children }: { bridge: Bridge; children: ReactNode }) {
  return <BridgeContext.Provider value={bridge}>{children}</BridgeContext.Provider>;
}

export function useBridge(): Bridge {
  return useContext(BridgeContext);
}
