import { accountRows, connectAccount, disconnectAccount } from "./model/accounts";
import { AccountRow } from "./account-row";
import type { SectionProps } from "./section-props";
import { SettingsBlock } from "./settings-block";

export function AccountsSection({ store, records }: SectionProps) {
  return (
    <SettingsBlock
      id="accounts"
      title="Connected accounts"
      text="Tolva routes your hardest tasks to accounts you connect. One-click sign-in (OAuth) is coming; API keys and subscription tokens work today."
    >
      <div className="settings-list">
        {records.loaded.accounts &&
          accountRows(records.accounts).map((row) => (
            <AccountRow
              key={row.provider}
              row={row}
              onConnect={(authType, text) =>
                store.saveAccounts(
                  connectAccount(store.getSnapshot().accounts, row.provider, authType, text, Date.now()),
                )
              }
              onDisconnect={() => store.saveAccounts(disconnectAccount(store.getSnapshot().accounts, row.provider))}
            />
          ))}
      </div>
      <p className="muted small">
        Subscription tokens are issued for each provider’s own CLI. Using them here isn’t officially supported and may
        stop working.
      </p>
    </SettingsBlock>
  );
}
