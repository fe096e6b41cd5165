import { useRef, useState } from "react";
import { Wordmark } from "../common";

/** The one-time terms card. The button stays disabled after the first press, also when accepting fails. */
export function TermsScreen({ accept }: { accept(): Promise<void> }) {
  const [pressed, setPressed] = useState(false);
  // A ref as well as state: two clicks in one frame must not both get through.
  const sent = useRef(false);
  const press = () => {
    if (sent.current) return;
    sent.current = true;
    setPressed(true);
    void accept().catch(() => {
      // The screen stays; there is nothing the user could do differently.
    });
  };
  return (
    <main className="terms-screen">
      <div className="terms-card">
        <Wordmark height={28} />
        <h1>One AI, powered by everyone</h1>
        <p>
          Tolva runs open models on your Mac and, when it helps, across the Tolva network. Using Tolva enrolls this Mac
          in the network: while it's plugged in and idle, spare compute serves other users and earns you credits.
        </p>
        <ul className="terms-points">
          <li>· Sensitive prompts never leave your device</li>
          <li>· Contribution limits and pause live in Settings</li>
          <li>· Network workloads run sandboxed, with no access to your files</li>
        </ul>
        <button type="button" className="primary" disabled={pressed} onClick={press}>
          Agree and start using Tolva
        </button>
        <p className="muted small">By continuing you accept the Tolva Terms of Use.</p>
      </div>
    </main>
  );
}
