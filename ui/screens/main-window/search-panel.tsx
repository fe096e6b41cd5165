import { useEffect, useMemo, useRef, useState } from "react";
import { ConversationSearch, type SearchHit, type SearchSource, type TextPart } from "../../conversation/search";
import "./search-panel.css";

function Marked({ parts }: { parts: TextPart[] }) {
  return <>{parts.map((p, i) => (p.match ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}</>;
}

const hitKey = (hit: SearchHit) => `${hit.conversationId}:${hit.messageId ?? "title"}`;

/** Full-text search over every stored conversation; Enter or a click opens the one found. */
export function SearchPanel({
  source,
  onOpen,
  onClose,
}: {
  source: SearchSource;
  onOpen(hit: SearchHit): void;
  onClose(): void;
}) {
  const [search] = useState(() => new ConversationSearch(source));
  const [loaded, setLoaded] = useState(0);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  useEffect(() => {
    let live = true;
    const refresh = () => void search.refresh().then(() => live && setLoaded((n) => n + 1));
    refresh();
    // A conversation saved while the search is open is found too.
    const off = source.subscribe?.(refresh);
    return () => {
      live = false;
      off?.();
    };
  }, [search, source]);
  const hits = useMemo(() => (loaded > 0 ? search.find(query) : []), [search, query, loaded]);
  const current = selected < hits.length ? selected : 0;
  const trimmed = query.trim();
  const status =
    loaded === 0
      ? "Reading conversations…"
      : trimmed === ""
        ? `Searching ${search.messageCount} messages.`
        : hits.length === 0
          ? `Nothing found for “${trimmed}”.`
          : `${hits.length} ${hits.length === 1 ? "match" : "matches"}.`;
  const open = (hit: SearchHit | undefined) => hit && onOpen(hit);

  return (
    <div className="palette-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="palette search-panel" role="dialog" aria-modal="true" aria-label="Search conversations">
        <input
          ref={input}
          value={query}
          placeholder="Search conversations…"
          aria-label="Search conversations"
          role="combobox"
          aria-expanded={hits.length > 0}
          aria-controls="search-hits"
          aria-activedescendant={hits[current] ? `hit-${current}` : undefined}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown" || e.key === "ArrowUp") {
              e.preventDefault();
              if (hits.length === 0) return;
              const step = e.key === "ArrowDown" ? 1 : -1;
              setSelected((current + step + hits.length) % hits.length);
            } else if (e.key === "Enter") {
              e.preventDefault();
              open(hits[current]);
            } else if (e.key === "Escape") {
              e.preventDefault();
              onClose();
            }
          }}
        />
        <ul
          className="palette-list search-hits"
          role="listbox"
          id="search-hits"
          aria-label="Matches"
          tabIndex={hits.length > 0 ? 0 : undefined}
        >
          {hits.map((hit, index) => (
            <li
              key={hitKey(hit)}
              id={`hit-${index}`}
              role="option"
              aria-selected={index === current}
              className={index === current ? "selected" : ""}
              onMouseEnter={() => setSelected(index)}
              onClick={() => open(hit)}
            >
              <span className="search-hit-title">
                <Marked parts={hit.title} />
              </span>
              {hit.snippet.length > 0 && (
                <span className="search-hit-snippet">
                  <span className="search-hit-role">{hit.role === "user" ? "You: " : "Tolva: "}</span>
                  <Marked parts={hit.snippet} />
                </span>
              )}
            </li>
          ))}
        </ul>
        <p className="palette-empty" role="status">
          {status}
        </p>
      </div>
    </div>
  );
}
