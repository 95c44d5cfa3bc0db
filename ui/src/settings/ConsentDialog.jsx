import { Button } from 'primereact/button';
import StudioDialog from '../shared/StudioDialog.jsx';
import { openPrivacyPolicy, privacyPolicyUrl } from './privacy.js';
import styles from './Updates.module.css';

// The first-run question itself, loaded only on a start that finds no choice stored (see
// TelemetryConsentDialog.jsx, which decides and acts on the answer).
export default function ConsentDialog({ header, visible, onGrant, onDeny }) {
  const footer = (
    <div className={styles.dialogFooter}>
      <Button type="button" label="No thanks" outlined onClick={onDeny} />
      <Button type="button" label="Yes, help improve" onClick={onGrant} />
    </div>
  );

  return (
    <StudioDialog
      header={header}
      visible={visible}
      modal
      closable={false}
      style={{ width: '34rem', maxWidth: '92vw' }}
      className={styles.consentDialog}
      footer={footer}
    >
      <p>
        We&apos;d like to collect <strong>anonymous usage statistics</strong> to understand which features matter and
        to fix bugs faster. Your choice here doesn&apos;t affect any feature — the app works the same either way.
      </p>
      <strong>What we&apos;d collect:</strong>
      <ul>
        <li>An anonymous device identifier (random ID stored locally)</li>
        <li>App version, OS, and approximate country</li>
        <li>Which buttons you click (Compose / Optimize / Coach / Translate / Billing)</li>
        <li>If you sign in: the link between this device and your account</li>
      </ul>
      <strong>What we never collect:</strong>
      <ul>
        <li>Prompt text or AI responses</li>
        <li>API keys or credentials</li>
        <li>Email addresses or names in event payloads</li>
      </ul>
      <p className={styles.consentSmall}>
        You can change this any time in <strong>Settings → Privacy</strong>.{' '}
        <a className={styles.policyLink} href={privacyPolicyUrl()} onClick={openPrivacyPolicy}>
          Read the privacy policy →
        </a>
      </p>
    </StudioDialog>
  );
}
