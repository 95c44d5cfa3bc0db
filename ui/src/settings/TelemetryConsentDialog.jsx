import { useEffect, useState } from 'react';
import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { getTelemetryConsent, setTelemetryConsent, startTelemetry } from '../telemetry/telemetry.js';
import { openPrivacyPolicy, privacyPolicyUrl } from './privacy.js';
import styles from './Updates.module.css';

export const CONSENT_DIALOG_HEADER = 'Help improve Quillory Desktop?';

// The first-run question. Once a choice is stored it is not asked again; a decided consent starts telemetry
// with the start context, again whenever that context changes (the app version arrives after the first render).
export default function TelemetryConsentDialog({ appVersion, os, arch }) {
  const [visible, setVisible] = useState(false);

  useEffect(() => {
    if (getTelemetryConsent() === 'undecided') setVisible(true);
    else startTelemetry(appVersion, os, arch);
  }, [appVersion, os, arch]);

  const grant = () => {
    setTelemetryConsent('granted');
    setVisible(false);
    startTelemetry(appVersion, os, arch);
  };
  const deny = () => {
    setTelemetryConsent('denied');
    setVisible(false);
  };

  const footer = (
    <div className={styles.dialogFooter}>
      <Button type="button" label="No thanks" outlined onClick={deny} />
      <Button type="button" label="Yes, help improve" onClick={grant} />
    </div>
  );

  return (
    <Dialog
      header={CONSENT_DIALOG_HEADER}
      visible={visible}
      modal
      closable={false}
      closeOnEscape={false}
      dismissableMask={false}
      style={{ width: '34rem', maxWidth: '92vw' }}
      className={styles.consentDialog}
      footer={footer}
      onHide={() => {}}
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
    </Dialog>
  );
}
