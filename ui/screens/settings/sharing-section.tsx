import { useState } from "react";
import type { ContributionSettings } from "../../bridge";
import { contributionStatus, sharingDevices } from "../../network/control-plane";
import {
  PAUSE_NOTE,
  refetchesEligibility,
  SHARING_SLIDERS,
  SHARING_SWITCHES,
  sharingDevicesLine,
  sliderChoice,
  withSlider,
  withSwitch,
} from "./model/sharing-controls";
import { bandwidthUsed } from "./model/bandwidth-used";
import type { SectionProps } from "./section-props";
import { ErrorLine, SettingsBlock, Switch } from "./settings-block";

export function SharingSection({ store, records }: SectionProps) {
  const [error, setError] = useState<string | null>(null);
  const settings = records.settings;
  const status = contributionStatus(settings, records.eligibility);
  const devices = sharingDevicesLine(sharingDevices(records.eligibility));
  const used = bandwidthUsed(records.usage, settings);

  const current = () => store.getSnapshot().settings;
  // Each control saves the whole record at once; a failure is named and the stored value shown again.
  const save = async (next: ContributionSettings, field: keyof ContributionSettings) => {
    setError(await store.saveSharing(next, refetchesEligibility(field)));
  };

  return (
    <SettingsBlock
      id="sharing"
      title="Help power Tolva"
      text="The network runs on compute people lend it, so it answers for the people lending it. Share spare compute on a Mac or Windows machine and your account can use network models from any device you sign in on. Share none and Tolva answers with the models on the device in front of you, plus any accounts you've connected. Your Mac only ever serves within the limits below."
    >
      <div className="status-card" role="status">
        <div className="status-head">
          <span className={status.contributing ? "footer-dot ready" : "footer-dot"} aria-hidden="true" />
          <strong>{status.contributing ? "Contributing" : "Not contributing"}</strong>
          {devices && <span className="muted small">{devices}</span>}
        </div>
        <p>{status.sentence}</p>
        {status.serverNote && <p className="muted small">{status.serverNote}</p>}
      </div>
      {settings && (
        <div className="sharing-controls">
          {SHARING_SWITCHES.map((s) => (
            <div key={s.field} className="control-line">
              <Switch
                label={s.label}
                checked={settings[s.field]}
                onChange={(on) => void save(withSwitch(current() ?? settings, s.field, on), s.field)}
              />
              {s.help && <p className="muted small">{s.help}</p>}
            </div>
          ))}
          {SHARING_SLIDERS.map((s) => {
            const shown = s.shown(settings[s.field]);
            const inputId = `slider-${s.field}`;
            return (
              <div key={s.field} className="control-line">
                <div className="slider-head">
                  <label htmlFor={inputId}>{s.label}</label>
                  <output htmlFor={inputId} className="mono">
                    {s.text(shown)}
                  </output>
                </div>
                <input
                  id={inputId}
                  type="range"
                  min={s.min}
                  max={s.max}
                  step={s.step}
                  value={shown}
                  aria-valuetext={s.text(shown)}
                  onChange={(e) => {
                    const chosen = sliderChoice(s, e.target.value);
                    if (chosen !== null && chosen !== shown)
                      void save(withSlider(current() ?? settings, s, chosen), s.field);
                  }}
                />
                {s.help && <p className="muted small">{s.help}</p>}
                {s.field === "maxMonthlyBandwidthBytes" && used && (
                  <div className="bandwidth-used">
                    <div className="bandwidth-meter" aria-hidden="true">
                      <span style={{ width: `${used.fraction * 100}%` }} />
                    </div>
                    <p className="muted small">{used.text}</p>
                  </div>
                )}
              </div>
            );
          })}
          <button
            type="button"
            className={settings.paused ? "wide primary" : "wide"}
            onClick={() => void save(withSwitch(current() ?? settings, "paused", !settings.paused), "paused")}
          >
            {settings.paused ? "Resume sharing" : "Pause sharing"}
          </button>
          <p className="muted small">{settings.paused ? PAUSE_NOTE.paused : PAUSE_NOTE.running}</p>
        </div>
      )}
      <ErrorLine text={error} />
    </SettingsBlock>
  );
}
