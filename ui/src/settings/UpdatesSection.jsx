import { useState } from 'react';
import { errorText } from '../bridge/index.js';
import UpdateDetails from './UpdateDetails.jsx';
import { checkForUpdateManually, installUpdate } from './updates.js';
import styles from './SettingsScreen.module.css';
import updateStyles from './Updates.module.css';

export const LATEST_VERSION_MESSAGE = 'You are on the latest version.';

// The manual check and install. Separate from the studio's pill: no dismissed version, no telemetry event.
export default function UpdatesSection() {
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [message, setMessage] = useState('');
  const [offer, setOffer] = useState(null);
  const busy = checking || installing;

  const check = async () => {
    setChecking(true);
    setMessage('');
    setOffer(null);
    const outcome = await checkForUpdateManually();
    setChecking(false);
    if (!outcome.ok) setMessage(outcome.message);
    else if (outcome.kind === 'already-latest') setMessage(LATEST_VERSION_MESSAGE);
    else setOffer(outcome.info);
  };

  const install = async () => {
    setInstalling(true);
    try {
      await installUpdate(offer);
    } catch (error) {
      setMessage(errorText(error));
      setOffer(null);
    }
    setInstalling(false);
  };

  return (
    <section className={styles.section} aria-labelledby="updates-heading">
      <h2 id="updates-heading" className={styles.sectionTitle}>Updates</h2>
      <p className={styles.sectionHint}>
        Checks the release server for a newer signed build. If an update is available, it will download and
        restart the app. Your data and scenarios are stored separately and are kept.
      </p>
      <div className={styles.field}>
        <button type="button" className={styles.actionButton} disabled={busy} onClick={check}>
          <i className={checking ? 'pi pi-spinner pi-spin' : 'pi pi-cloud-download'} aria-hidden="true" />
          <span>{checking ? 'Checking…' : 'Check for updates'}</span>
        </button>
        {message && <p className={styles.fieldHint} role="status">{message}</p>}
        {offer && (
          <div className={styles.updateBox}>
            <UpdateDetails title="Update available" info={offer} notesClassName={updateStyles.settingsNotes} />
            <div className={styles.updateBoxActions}>
              <button type="button" className={styles.actionButton} disabled={installing} onClick={() => setOffer(null)}>
                <i className="pi pi-times" aria-hidden="true" />
                <span>Cancel</span>
              </button>
              <button type="button" className={styles.actionButton} disabled={installing} onClick={install}>
                <i className={installing ? 'pi pi-spinner pi-spin' : 'pi pi-arrow-circle-up'} aria-hidden="true" />
                <span>{installing ? 'Installing…' : 'Install & relaunch'}</span>
              </button>
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
