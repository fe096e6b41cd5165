import { type ProviderAccount, errorText } from "../../bridge";
import { accountRows, connectAccount, disconnectAccount } from "./model/accounts";
import { AccountRow } from "./account-row";
import type { SectionProps } from "./section-props";
import { SettingsBlock } from "./settings-block";

export function AccountsSection({ bridge, store, records }: SectionProps) {
  // The list shown changes only once the back end has stored it; a failure names itself in the row.
  const storeAccounts = async (next: ProviderAccount[]): Promise<string | null> => {
    try {
      await bridge.setProviderAccounts(next);
      store.update({ accounts: next });
      return null;
    } catch (error) {
      return errorText(error);
    }
  };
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
                storeAccounts(connectAccount(store.getSnapshot().accounts, row.provider, authType, text, Date.now()))
              }
              onDisconnect={() => storeAccounts(disconnectAccount(store.getSnapshot().accounts, row.provider))}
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
