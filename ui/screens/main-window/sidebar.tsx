import type { ConversationSummary } from "../../conversation/store";
import { Wordmark } from "../common";

export interface SidebarProps {
  collapsed: boolean;
  onToggle(): void;
  contextLine: string;
  agentName: string | null;
  conversations: ConversationSummary[];
  activeId: string | null;
  onSelect(id: string): void;
  onDelete(id: string): void;
  onNewChat(): void;
  onOpenPalette(): void;
  /** Opens the search over every conversation. */
  onSearch(): void;
  footerText: string;
  footerTooltip: string;
  engineReady: boolean;
  onFooter(): void;
}

export function Sidebar(props: SidebarProps) {
  const { collapsed } = props;
  return (
    <aside className={collapsed ? "sidebar collapsed" : "sidebar"}>
      <div className="sidebar-top">
        <Wordmark height={collapsed ? 18 : 26} />
        <button
          type="button"
          className="icon"
          aria-label={collapsed ? "Expand sidebar" : "Collapse sidebar"}
          title={collapsed ? "Expand sidebar" : "Collapse sidebar"}
          onClick={props.onToggle}
        >
          {collapsed ? "»" : "«"}
        </button>
      </div>
      {!collapsed && <div className="sidebar-context muted small">{props.contextLine}</div>}
      {collapsed ? (
        <button
          type="button"
          className="icon"
          title="Search & commands (⌘K)"
          aria-label="Search & commands (⌘K)"
          onClick={props.onOpenPalette}
        >
          ⌕
        </button>
      ) : (
        <button type="button" className="sidebar-button" onClick={props.onOpenPalette}>
          Search & commands <kbd>⌘K</kbd>
        </button>
      )}
      <button
        type="button"
        className={collapsed ? "icon" : "sidebar-button"}
        title="Search conversations"
        aria-label={collapsed ? "Search conversations" : undefined}
        onClick={props.onSearch}
      >
        {collapsed ? "🔍" : "Search conversations"}
      </button>
      <button type="button" className="sidebar-button" title="New chat" onClick={props.onNewChat}>
        {collapsed ? "+" : "New chat"}
      </button>
      {!collapsed && (
        <nav className="recent">
          <div className="muted small">Recent</div>
          {props.conversations.length === 0 ? (
            <p className="muted small">
              {props.agentName ? `No conversations with ${props.agentName} yet.` : "No conversations yet."}
            </p>
          ) : (
            props.conversations.map((c) => (
              <div key={c.id} className={c.id === props.activeId ? "conversation active" : "conversation"}>
                <button
                  type="button"
                  className="conversation-title"
                  title={c.title || "Untitled"}
                  onClick={() => props.onSelect(c.id)}
                >
                  {c.title || "Untitled"}
                </button>
                <button
                  type="button"
                  className="conversation-delete"
                  aria-label={`Delete ${c.title || "Untitled"}`}
                  onClick={() => props.onDelete(c.id)}
                >
                  ×
                </button>
              </div>
            ))
          )}
        </nav>
      )}
      <button type="button" className="sidebar-footer" title={props.footerTooltip} onClick={props.onFooter}>
        <span className={props.engineReady ? "footer-dot ready" : "footer-dot"} />
        {!collapsed && <span className="footer-text">{props.footerText}</span>}
      </button>
    </aside>
  );
}
