import { useId, useRef, useState } from "react";
import { policyLines } from "../../network/control-plane";
import type { SectionProps } from "./section-props";
import { ErrorLine, SettingsBlock } from "./settings-block";
import { useActionRunner } from "./use-action-runner";
import { useFocusAfter } from "./use-focus-after";

export function OrgSection({ store, records }: SectionProps) {
  const [code, setCode] = useState("");
  const { busy, error, run } = useActionRunner();
  const id = useId();
  const org = records.org;
  const leaveButton = useRef<HTMLButtonElement>(null);
  const field = useRef<HTMLInputElement>(null);
  useFocusAfter(org !== null, org ? leaveButton : field);

  const join = () => run(() => store.joinOrg(code)).then((done) => done && setCode(""));
  const leave = () => run(store.leaveOrg);

  return (
    <SettingsBlock
      id="org"
      title="Organisation"
      text="Join an organisation to take on its policy - which models, regions and accounts this Mac is allowed to use."
    >
      {!records.loaded.org ? null : org ? (
        <>
          <div className="row-buttons">
            <span>
              Joined <span className="mono">{org.orgId}</span>
            </span>
            <button type="button" ref={leaveButton} disabled={busy} onClick={() => void leave()}>
              Leave
            </button>
          </div>
          {records.policy ? (
            <ul className="policy-lines">
              {policyLines(records.policy).map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>
          ) : (
            <p className="muted">No policy set for this device.</p>
          )}
          <ErrorLine text={error} />
        </>
      ) : (
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (code.trim() !== "" && !busy) void join();
          }}
        >
          <label htmlFor={`${id}-code`}>Join code</label>
          <input
            id={`${id}-code`}
            ref={field}
            spellCheck={false}
            value={code}
            aria-invalid={error ? true : undefined}
            aria-describedby={error ? `${id}-error` : undefined}
            onChange={(e) => setCode(e.target.value)}
          />
          <button type="submit" className="primary" disabled={code.trim() === "" || busy}>
            Join
          </button>
          {error && (
            <p id={`${id}-error`} className="settings-error form-wide" role="alert">
              {error}
            </p>
          )}
        </form>
      )}
    </SettingsBlock>
  );
}
