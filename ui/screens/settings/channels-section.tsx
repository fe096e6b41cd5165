import { useId, useRef, useState, useSyncExternalStore } from "react";
import { canSaveToken, isPaired, type PairingSnapshot, type TelegramPairing } from "../../capabilities/telegram-setup";
import type { SectionProps } from "./section-props";
import { ErrorLine, SettingsBlock, Switch } from "./settings-block";
import { useActionRunner } from "./use-action-runner";
import { useFocusAfter } from "./use-focus-after";

export interface ChannelsSectionProps extends SectionProps {
  /** The code a chat sends the bot to pair, and why Telegram is not read; null while there is none. */
  pairing: TelegramPairing | null;
}

const NO_PAIRING = (): PairingSnapshot | null => null;
const nothing = () => () => undefined;

export function ChannelsSection({ store, records, pairing }: ChannelsSectionProps) {
  const channel = useSyncExternalStore(pairing?.subscribe ?? nothing, pairing?.getSnapshot ?? NO_PAIRING);
  const pairingCode = channel?.code ?? null;
  const [token, setToken] = useState("");
  const { busy, error, run } = useActionRunner();
  const id = useId();
  const config = records.telegram;
  const field = useRef<HTMLInputElement>(null);
  const enabledSwitch = useRef<HTMLInputElement>(null);
  useFocusAfter(config?.hasToken, config?.hasToken ? enabledSwitch : field);

  return (
    <SettingsBlock
      id="telegram"
      title="Telegram"
      text="Chat with your Tolva from Telegram. Create a bot with @BotFather, paste its token, then send your bot the pairing code."
    >
      {config === null ? null : !config.hasToken ? (
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (canSaveToken(token) && !busy)
              void run(() => store.saveTelegramToken(token)).then((done) => done && setToken(""));
          }}
        >
          <label htmlFor={`${id}-token`}>Bot token</label>
          <input
            id={`${id}-token`}
            ref={field}
            type="password"
            autoComplete="off"
            spellCheck={false}
            value={token}
            onChange={(e) => setToken(e.target.value)}
          />
          <button type="submit" className="primary" disabled={!canSaveToken(token) || busy}>
            Save
          </button>
        </form>
      ) : (
        <div className="telegram-card">
          <div className="row-buttons">
            <span>
              Bot token <span className="mono">{config.tokenMasked ?? ""}</span>
            </span>
            <Switch
              label="Enabled"
              inputRef={enabledSwitch}
              checked={config.enabled}
              disabled={busy}
              onChange={(on) => void run(() => store.setTelegramEnabled(on))}
            />
          </div>
          {channel?.problem && (
            <p className="settings-error telegram-problem" role="alert">
              {channel.problem}
            </p>
          )}
          {isPaired(config) ? (
            <div className="row-buttons">
              <span>Paired ✓</span>
              <button type="button" disabled={busy} onClick={() => void run(store.clearTelegram)}>
                Unpair & disable
              </button>
            </div>
          ) : (
            <div className="row-buttons">
              {pairingCode !== null && (
                <span>
                  Pairing code: <strong className="mono">{pairingCode}</strong> - message your bot this code to pair.
                </span>
              )}
              <button type="button" disabled={busy} onClick={() => void run(store.clearTelegram)}>
                Remove token
              </button>
            </div>
          )}
        </div>
      )}
      <ErrorLine text={error} />
    </SettingsBlock>
  );
}
