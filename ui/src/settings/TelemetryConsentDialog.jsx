import { Suspense, lazy, useEffect, useState } from 'react';
import { getTelemetryConsent, setTelemetryConsent, startTelemetry } from '../telemetry/telemetry.js';

export const CONSENT_DIALOG_HEADER = 'Help improve Quillory Desktop?';

// The dialog's module (with PrimeReact's Dialog) is fetched only on a start that finds no choice stored.
const ConsentDialog = lazy(() => import('./ConsentDialog.jsx'));

function Committed({ onCommitted }) {
  useEffect(() => onCommitted(true), [onCommitted]);
  return null;
}

// The first-run question. Once a choice is stored it is not asked again; a decided consent starts telemetry
// with the start context, again whenever that context changes (the app version arrives after the first render).
export default function TelemetryConsentDialog({ appVersion, os, arch }) {
  const [visible, setVisible] = useState(false);
  const [asked, setAsked] = useState(false);
  const [mounted, setMounted] = useState(false);

  useEffect(() => {
    if (getTelemetryConsent() === 'undecided') {
      setAsked(true);
      setVisible(true);
    } else startTelemetry(appVersion, os, arch);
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

  if (!asked) return null;
  // Mounted hidden and shown in the next commit, as a dialog that was in the page all along opens.
  return (
    <Suspense fallback={null}>
      <ConsentDialog header={CONSENT_DIALOG_HEADER} visible={mounted && visible} onGrant={grant} onDeny={deny} />
      <Committed onCommitted={setMounted} />
    </Suspense>
  );
}
