import { useState } from 'react';
import { ColorPicker } from 'primereact/colorpicker';
import { defaultAppearance, effectiveTheme, loadAppearance, saveAppearance } from '../shared/appearance.js';
import ChoiceGroup from '../shared/ChoiceGroup.jsx';
import styles from './SettingsScreen.module.css';

export const ACCENT_PRESETS = Object.freeze(['#2dd4bf', '#38bdf8', '#a78bfa', '#f472b6', '#fbbf24', '#34d399']);

const MODES = [
  { value: 'dark', label: 'Dark' },
  { value: 'light', label: 'Light' },
  { value: 'system', label: 'System' },
];

// A colour the picker reports, as the accent to store: "#" and six hex digits in lower case, else null.
export function pickerAccent(value) {
  const text = String(value ?? '');
  const withHash = text.startsWith('#') ? text : `#${text}`;
  return /^#[0-9a-fA-F]{6}$/.test(withHash) ? withHash.toLowerCase() : null;
}

export default function AppearanceSection() {
  const [appearance, setAppearance] = useState(loadAppearance);

  const save = (next) => {
    setAppearance(next);
    saveAppearance(next);
  };

  const current = effectiveTheme(appearance.mode) === 'light' ? 'Light' : 'Dark';

  return (
    <section className={styles.section} aria-labelledby="appearance-heading">
      <h2 id="appearance-heading" className={styles.sectionTitle}>Appearance</h2>
      <p className={styles.sectionHint}>
        These preferences are saved on this device and applied when you open the app again.
      </p>

      <div className={styles.field}>
        <label className={styles.label} htmlFor="theme-mode">Theme</label>
        <ChoiceGroup
          id="theme-mode"
          label="Theme mode"
          className={styles.themeToggle}
          optionClassName={styles.themeToggleBtn}
          chosenClassName={styles.themeToggleBtnActive}
          value={appearance.mode}
          options={MODES}
          onChange={(mode) => save({ ...appearance, mode })}
        />
        <div className={styles.fieldHint}>
          Effective now: <strong>{current}</strong>
          {appearance.mode === 'system' && ' (follows system)'}
        </div>
      </div>

      <div className={styles.field}>
        <span id="accent-label" className={styles.label}>Accent color</span>
        <div className={styles.accentRow}>
          <ColorPicker
            format="hex"
            value={appearance.accent.replace(/^#/, '')}
            aria-labelledby="accent-label"
            onChange={(e) => {
              const accent = pickerAccent(e.value);
              if (accent) save({ ...appearance, accent });
            }}
          />
          <span className={styles.accentHex}>{appearance.accent}</span>
        </div>
        <div className={styles.presets} role="group" aria-label="Accent presets">
          {ACCENT_PRESETS.map((color) => (
            <button
              key={color}
              type="button"
              className={styles.presetSwatch}
              style={{ background: color }}
              title={color}
              aria-label={`Use accent ${color}`}
              onClick={() => save({ ...appearance, accent: color })}
            />
          ))}
        </div>
      </div>

      <div className={styles.actions}>
        <button type="button" className={styles.actionButton} onClick={() => save(defaultAppearance())}>
          <i className="pi pi-refresh" aria-hidden="true" />
          <span>Reset appearance</span>
        </button>
      </div>
    </section>
  );
}
