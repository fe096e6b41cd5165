import { useId, useRef, useState } from "react";
import type { ProviderAuthType } from "../../bridge";
import { canConnect, connectedLine, fieldLabel, type AccountRow as Row } from "./model/accounts";
import { ErrorLine } from "./settings-block";
import { useActionRunner } from "./use-action-runner";
import { useFocusAfter } from "./use-focus-after";

export interface AccountRowProps {
  row: Row;
  /** Each rejects with the back end's error, which the row shows. */
  onConnect(authType: ProviderAuthType, text: string): Promise<void>;
  onDisconnect(): Promise<void>;
}

/** One provider: connected with "Disconnect", or the key/subscription switch, the field and "Connect". */
export function AccountRow({ row, onConnect, onDisconnect }: AccountRowProps) {
  const [authType, setAuthType] = useState<ProviderAuthType>("api-key");
  const [text, setText] = useState("");
  const { busy, error, run } = useActionRunner();
  const id = useId();
  const disconnect = useRef<HTMLButtonElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const connected = row.account !== null;
  useFocusAfter(connected, connected ? disconnect : field);

  return (
    <div className="settings-row account-row" role="group" aria-label={row.label}>
      <strong className="account-name">{row.label}</strong>
      {row.account ? (
        <div className="row-buttons">
          <span className="muted">{connectedLine(row.account)}</span>
          <button type="button" ref={disconnect} disabled={busy} onClick={() => void run(onDisconnect)}>
            Disconnect
          </button>
        </div>
      ) : (
        <form
          className="account-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (canConnect(text) && !busy)
              void run(() => onConnect(authType, text)).then((done) => done && setText(""));
          }}
        >
          <div className="segmented" role="radiogroup" aria-label={`${row.label} sign-in kind`}>
            {(["api-key", "subscription-token"] as const).map((kind) => (
              <label key={kind} className={authType === kind ? "chosen" : undefined}>
                <input
                  type="radio"
                  name={`${id}-kind`}
                  checked={authType === kind}
                  onChange={() => setAuthType(kind)}
                />
                {kind === "api-key" ? "API key" : "Subscription"}
              </label>
            ))}
          </div>
          <div className="account-field">
            <label htmlFor={`${id}-secret`} className="visually-hidden">
              {fieldLabel(authType)}
            </label>
            <input
              id={`${id}-secret`}
              ref={field}
              type="password"
              autoComplete="off"
              spellCheck={false}
              placeholder={fieldLabel(authType)}
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
            <button type="submit" className="primary" disabled={!canConnect(text) || busy}>
              Connect
            </button>
          </div>
          {authType === "subscription-token" && <p className="muted small">{row.subscriptionHelp}</p>}
        </form>
      )}
      <ErrorLine text={error} />
    </div>
  );
}
