import { Component, type ReactNode } from "react";

export interface ErrorBoundaryProps {
  /** What this part of the window is, for the message: "The sidebar". */
  part: string;
  children: ReactNode;
  /** Another way on than trying again, such as leaving the settings. */
  leave?: { label: string; run: () => void };
  /** Reloads the page; the web view's own reload unless given. */
  reload?: () => void;
}

interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  return String(error);
}

/**
 * Keeps a fault in one part of the window to that part: it shows what failed and ways on, where
 * React would otherwise take the whole page down and leave it blank.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  private readonly retry = () => this.setState({ error: null, failed: false });

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const { part, leave, reload } = this.props;
    return (
      <div className="error-boundary" role="alert">
        <p>
          {part} could not be shown: {messageOf(this.state.error)}
        </p>
        <div className="error-boundary-buttons">
          <button type="button" onClick={this.retry}>
            Try again
          </button>
          {leave && (
            <button
              type="button"
              onClick={() => {
                this.retry();
                leave.run();
              }}
            >
              {leave.label}
            </button>
          )}
          <button type="button" onClick={reload ?? (() => window.location.reload())}>
            Reload window
          </button>
        </div>
      </div>
    );
  }
}
