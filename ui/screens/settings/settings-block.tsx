import type { ReactNode, Ref } from "react";

/** One titled part of a section: its heading, what it does, and its content. */
export function SettingsBlock({
  id,
  title,
  text,
  action,
  children,
}: {
  id: string;
  title: string;
  text: string;
  action?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="settings-block" aria-labelledby={`${id}-title`}>
      <div className="settings-block-head">
        <div>
          <h2 id={`${id}-title`} tabIndex={-1}>
            {title}
          </h2>
          <p className="muted">{text}</p>
        </div>
        {action}
      </div>
      {children}
    </section>
  );
}

/** A labelled on/off switch. */
export function Switch({
  label,
  checked,
  onChange,
  disabled,
  inputRef,
}: {
  label: string;
  checked: boolean;
  onChange(on: boolean): void;
  disabled?: boolean;
  inputRef?: Ref<HTMLInputElement>;
}) {
  return (
    <label className="switch">
      <input
        ref={inputRef}
        type="checkbox"
        role="switch"
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span>{label}</span>
    </label>
  );
}

/** A back-end failure, where the user looks. */
export function ErrorLine({ text, id }: { text: string | null; id?: string }) {
  return text ? (
    <p id={id} className="settings-error" role="alert">
      {text}
    </p>
  ) : null;
}
