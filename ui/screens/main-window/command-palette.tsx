import { useEffect, useMemo, useRef, useState } from "react";
import type { PaletteCommand } from "./model/palette-commands";
import { rankCommands } from "./model/palette-score";

export function CommandPalette({ commands, onClose }: { commands: PaletteCommand[]; onClose(): void }) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const matches = useMemo(() => rankCommands(commands, query), [commands, query]);
  const current = selected < matches.length ? selected : 0;
  useEffect(() => input.current?.focus(), []);
  const run = (command: PaletteCommand | undefined) => {
    if (!command) return;
    onClose();
    command.run();
  };
  return (
    <div className="palette-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="palette" role="dialog" aria-label="Search & commands">
        <input
          ref={input}
          value={query}
          placeholder="Search commands…"
          aria-label="Search commands"
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown" || e.key === "ArrowUp") {
              e.preventDefault();
              if (matches.length === 0) return;
              const step = e.key === "ArrowDown" ? 1 : -1;
              setSelected((current + step + matches.length) % matches.length);
            } else if (e.key === "Enter") {
              e.preventDefault();
              run(matches[current]);
            } else if (e.key === "Escape") {
              e.preventDefault();
              onClose();
            }
          }}
        />
        <ul className="palette-list" role="listbox" aria-label="Commands" tabIndex={matches.length > 0 ? 0 : undefined}>
          {matches.map((c, index) => (
            <li
              key={c.id}
              role="option"
              aria-selected={index === current}
              className={index === current ? "selected" : ""}
              onMouseEnter={() => setSelected(index)}
              onClick={() => run(c)}
            >
              <span>{c.label}</span>
              <span className="palette-group">{c.group}</span>
            </li>
          ))}
        </ul>
        {matches.length === 0 && <p className="palette-empty">Nothing matches “{query}”.</p>}
      </div>
    </div>
  );
}
