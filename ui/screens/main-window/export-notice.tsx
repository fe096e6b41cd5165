import type { SearchAndExportState } from "./model/search-and-export";
import "./export-notice.css";

/** The outcome of the last export, read out once by screen readers. */
export function ExportNotice({ state, onDismiss }: { state: SearchAndExportState; onDismiss(): void }) {
  const { notice, exporting } = state;
  return (
    <div className="export-notice-area" role="status" aria-live="polite">
      {exporting && <p className="export-notice muted small">Exporting…</p>}
      {notice && (
        <p className={notice.failed ? "export-notice failed small" : "export-notice small"}>
          <span className="export-notice-text">{notice.text}</span>
          <button type="button" className="link" onClick={onDismiss}>
            Dismiss
          </button>
        </p>
      )}
    </div>
  );
}
