import { useState } from 'react';
import { Checkbox } from 'primereact/checkbox';
import { eraseTelemetry, getTelemetryConsent, setTelemetryConsent } from '../telemetry/telemetry.js';
import { openPrivacyPolicy, privacyPolicyUrl } from './privacy.js';
import styles from './SettingsScreen.module.css';

export const CONSENT_LINES = Object.freeze({
  granted: 'Currently sharing anonymous events with Quillory.',
  denied: 'Currently NOT sharing usage data.',
  undecided: 'No choice made yet — first-launch dialog will ask.',
});

// The consent is read once when the screen opens; afterwards the check box is the screen's own truth.
export default function PrivacySection() {
  const [consent, setConsent] = useState(getTelemetryConsent);
  const [erasing, setErasing] = useState(false);

  const choose = (value) => {
    setTelemetryConsent(value);
    setConsent(value);
  };

  const erase = async () => {
    setErasing(true);
    try {
      await eraseTelemetry();
    } catch {
      // the erase reports nothing; collection ends all the same
    }
    choose('denied');
    setErasing(false);
  };

  return (
    <section className={styles.section} aria-labelledby="privacy-heading">
      <h2 id="privacy-heading" className={styles.sectionTitle}>Privacy</h2>
      <p className={styles.sectionHint}>
        Anonymous usage statistics help us understand which features matter and fix bugs faster. We never collect
        prompt text, AI responses, or your API keys.{' '}
        <a className={styles.policyLink} href={privacyPolicyUrl()} onClick={openPrivacyPolicy}>
          Read the privacy policy →
        </a>
      </p>
      <div className={styles.field}>
        <div className={styles.checkRow}>
          <Checkbox
            inputId="telemetry-consent"
            checked={consent === 'granted'}
            onChange={(e) => choose(e.checked ? 'granted' : 'denied')}
          />
          <label htmlFor="telemetry-consent">Send anonymous usage statistics</label>
        </div>
        <div className={styles.fieldHint}>{CONSENT_LINES[consent]}</div>
      </div>
      <div className={styles.field}>
        <button type="button" className={styles.actionButton} disabled={erasing} onClick={erase}>
          <i className={erasing ? 'pi pi-spinner pi-spin' : 'pi pi-trash'} aria-hidden="true" />
          <span>{erasing ? 'Erasing…' : 'Delete my telemetry data'}</span>
        </button>
        <p className={styles.fieldHint}>
          Deletes the events tied to this install from Quillory&apos;s servers and disables further collection on
          this device.
        </p>
      </div>
    </section>
  );
}
