import { useEffect, useState } from "react";
import { errorText, type EngineStatus } from "../bridge";
import { useBridge } from "../bridge/bridge-context";
import wordmark from "../brand/tolva-wordmark-white.svg";

/** Until the main window lands: the engine status, the terms state and one action. */
export function PlaceholderPage() {
  const bridge = useBridge();
  const [engine, setEngine] = useState<EngineStatus | null>(null);
  const [terms, setTerms] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const off = bridge.onEngineStatus((status) => setEngine(status));
    bridge
      .engineStatus()
      .then((status) => live && setEngine((current) => current ?? status))
      .catch((e: unknown) => live && setError(errorText(e)));
    bridge
      .termsAccepted()
      .then((accepted) => live && setTerms(accepted))
      .catch((e: unknown) => live && setError(errorText(e)));
    return () => {
      live = false;
      off();
    };
  }, [bridge]);

  const accept = () => {
    setError(null);
    bridge
      .acceptTerms()
      .then(() => bridge.termsAccepted())
      .then(setTerms)
      .catch((e: unknown) => setError(errorText(e)));
  };

  return (
    <main className="placeholder">
      <img className="wordmark" src={wordmark} alt="Tolva" />
      <p className="tagline">one assistant, every model, powered by everyone</p>
      <dl className="facts">
        <dt>Engine</dt>
        <dd data-testid="engine-state">{engine ? engine.state : "…"}</dd>
        {engine?.detail && (
          <>
            <dt>Detail</dt>
            <dd data-testid="engine-detail">{engine.detail}</dd>
          </>
        )}
        <dt>Terms</dt>
        <dd data-testid="terms-state">{terms === null ? "…" : terms ? "accepted" : "not accepted"}</dd>
      </dl>
      {terms === false && (
        <button type="button" data-testid="accept-terms" onClick={accept}>
          Accept terms
        </button>
      )}
      {error && (
        <p className="error" data-testid="error">
          Something went wrong: {error}
        </p>
      )}
    </main>
  );
}
