export const SUGGESTIONS = [
  "Remember that I prefer metric units",
  "Every morning at 9, summarise what's on for the day",
  "What's 17% of 4,320?",
  "What time is it in Tokyo right now?",
  "Draft a short, friendly reply declining a meeting",
];

export function EmptyChat({ disabled, onSend }: { disabled: boolean; onSend(text: string): void }) {
  return (
    <div className="empty-chat">
      <h1>Ask Tolva anything</h1>
      <p className="muted">Running on your Mac. Every answer shows where it ran.</p>
      <div className="suggestions">
        {SUGGESTIONS.map((s) => (
          <button type="button" key={s} disabled={disabled} onClick={() => onSend(s)}>
            {s}
          </button>
        ))}
      </div>
      <p className="muted small">
        Tolva remembers, schedules, uses tools and can answer you on Telegram. Press ⌘K for everything else.
      </p>
    </div>
  );
}
