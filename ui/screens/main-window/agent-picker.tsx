import { useEffect, useRef, useState } from "react";
import type { Agent } from "../../bridge";
import { agentToolsText } from "../../capabilities/agents";

export function AgentPicker({
  agents,
  active,
  onSelect,
  onManage,
}: {
  agents: Agent[];
  active: Agent | null;
  onSelect(id: string | null): void;
  onManage(): void;
}) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);
  const choose = (id: string | null) => {
    setOpen(false);
    onSelect(id);
  };
  return (
    <div className="agent-picker" ref={root}>
      <button
        type="button"
        className="picker-button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span className="live-dot" /> {active?.name ?? "Tolva"} ▾
      </button>
      {open && (
        <div className="picker-menu" role="menu">
          <button type="button" role="menuitem" onClick={() => choose(null)}>
            <span>
              <strong>Tolva</strong>
              <span className="muted small">Default assistant · all tools</span>
            </span>
            {active === null && <span className="check">✓</span>}
          </button>
          {agents.map((a) => (
            <button type="button" role="menuitem" key={a.id} onClick={() => choose(a.id)}>
              <span>
                <strong>{a.name}</strong>
                <span className="muted small">
                  {a.persona || "No persona"} · {agentToolsText(a)}
                </span>
              </span>
              {active?.id === a.id && <span className="check">✓</span>}
            </button>
          ))}
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              onManage();
            }}
          >
            {agents.length === 0 ? "Create an agent…" : "Manage agents…"}
          </button>
        </div>
      )}
    </div>
  );
}
