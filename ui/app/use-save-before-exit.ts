import { useEffect } from "react";
import { BEFORE_EXIT_EVENT } from "../bridge";
import type { ConversationsModel } from "../conversation/store";

/** Writes the model's waiting save when the app ends or the page goes, instead of losing it. */
export function useSaveBeforeExit(model: ConversationsModel): void {
  useEffect(() => {
    window.addEventListener(BEFORE_EXIT_EVENT, model.flushSave);
    window.addEventListener("pagehide", model.flushSave);
    return () => {
      window.removeEventListener(BEFORE_EXIT_EVENT, model.flushSave);
      window.removeEventListener("pagehide", model.flushSave);
    };
  }, [model]);
}
