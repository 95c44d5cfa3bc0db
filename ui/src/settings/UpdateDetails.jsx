import { releaseDateText } from './updates.js';
import styles from './Updates.module.css';

// What an update offers: the version step, the release date and the notes, all as plain text.
export default function UpdateDetails({ title, info, notesClassName }) {
  const released = releaseDateText(info.date);
  return (
    <>
      <div className={styles.titleRow}>
        <strong>{title}</strong>
        <span className={styles.fromVersion}>{info.currentVersion}</span>
        <span aria-hidden="true">→</span>
        <span className={styles.toVersion}>{info.version}</span>
      </div>
      {released && <div className={styles.released}>Released {released}</div>}
      {info.notes ? (
        <pre className={`${styles.notes} ${notesClassName ?? ''}`}>{info.notes}</pre>
      ) : (
        <p className={styles.noNotes}>No release notes provided.</p>
      )}
    </>
  );
}
