import type { Activity } from "../../conversation/store";
import { activityText } from "./model/turn-texts";

export interface StatusLineProps {
  activity: Activity | null;
  busy: boolean;
  seconds: number;
  engineText: string | null;
  /** Present while the engine is in error: starts it again. */
  onRetryEngine?: () => void;
  keyringText: string | null;
  agentName: string;
  routingText: string;
  scheduleCount: number;
  openSettings(section: string): void;
}

export function StatusLine(props: StatusLineProps) {
  const { activity, busy, seconds } = props;
  const waiting = activity?.activity === "approval";
  return (
    <div className="status-line" role="status">
      {busy && activity ? (
        <span className="status-activity">
          <span className={waiting ? "live-dot" : "live-dot pulsing"} />
          {activityText(activity)}
          {/* Hidden from screen readers: the status region would read the counter out every second. */}
          {!waiting && seconds >= 1 && (
            <span className="status-seconds" aria-hidden="true">
              {" "}
              {seconds}s
            </span>
          )}
        </span>
      ) : props.engineText ? (
        <>
          <span className="status-engine">{props.engineText}</span>
          {props.onRetryEngine && (
            <button type="button" className="link status-retry" onClick={props.onRetryEngine}>
              Try again
            </button>
          )}
        </>
      ) : props.keyringText ? (
        <span className="status-engine status-keyring">{props.keyringText}</span>
      ) : null}
      <span className="status-rest">
        <button type="button" className="link" onClick={() => props.openSettings("assistant")}>
          {props.agentName}
        </button>
        {" · "}
        {props.routingText}
        {props.scheduleCount > 0 && (
          <>
            {" · "}
            <button type="button" className="link" onClick={() => props.openSettings("memory")}>
              {props.scheduleCount} scheduled {props.scheduleCount === 1 ? "task" : "tasks"}
            </button>
          </>
        )}
      </span>
    </div>
  );
}
