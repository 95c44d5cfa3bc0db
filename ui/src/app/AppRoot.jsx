import { Suspense, lazy, useCallback, useEffect, useState } from 'react';
import { getVersion, listen } from '../bridge/index.js';
import { applyAppearance, loadAppearance, watchSystemTheme } from '../shared/appearance.js';
import { checkForUpdate } from '../settings/updates.js';
import PromptStudio from '../studio/PromptStudio.jsx';
// The Settings screen's own rules stay at their place in the main style sheet (the cascade is as it was).
import '../settings/SettingsScreen.module.css';
import TelemetryConsentDialog from '../settings/TelemetryConsentDialog.jsx';
import { detectPlatform } from '../shared/platform.js';
import { afterNextFrame } from '../shared/afterNextFrame.js';

// The Settings screen is not part of the first frame: its code (in the deferred chunk) is fetched once the
// first frame has been drawn, or when the screen opens if that comes first.
const loadSettingsScreen = () => import('../settings/SettingsScreen.jsx');
const SettingsScreen = lazy(loadSettingsScreen);

export const UPDATE_CHECK_INTERVAL_MS = 86_400_000;

export default function AppRoot() {
  const [view, setView] = useState('studio');
  const [updateInfo, setUpdateInfo] = useState(null);
  const [appVersion, setAppVersion] = useState('');

  useEffect(() => {
    let alive = true;
    getVersion().then(
      (version) => alive && setAppVersion(typeof version === 'string' ? version : ''),
      () => alive && setAppVersion(''),
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => afterNextFrame(() => loadSettingsScreen().catch(() => {})), []);

  useEffect(() => watchSystemTheme(() => applyAppearance(loadAppearance())), []);

  useEffect(() => {
    let alive = true;
    let interval = null;
    const runCheck = () => {
      checkForUpdate().then((info) => {
        if (alive) setUpdateInfo(info ?? null);
      });
    };
    // The first frame does not show an offer: the check at start waits until it has been drawn, and the
    // daily checks count from there.
    const cancelFirst = afterNextFrame(() => {
      runCheck();
      interval = setInterval(runCheck, UPDATE_CHECK_INTERVAL_MS);
    });
    window.addEventListener('focus', runCheck);
    return () => {
      alive = false;
      cancelFirst();
      clearInterval(interval);
      window.removeEventListener('focus', runCheck);
    };
  }, []);

  useEffect(() => {
    let alive = true;
    let unlisten = null;
    listen('app:open-settings', () => {
      if (alive) setView('settings');
    }).then(
      (cancel) => {
        if (alive) unlisten = cancel;
        else cancel();
      },
      () => {},
    );
    return () => {
      alive = false;
      if (unlisten) unlisten();
    };
  }, []);

  const openSettings = useCallback(() => setView('settings'), []);
  const showStudio = useCallback(() => setView('studio'), []);
  const clearUpdate = useCallback(() => setUpdateInfo(null), []);

  const screen =
    view === 'settings' ? (
      <Suspense fallback={null}>
        <SettingsScreen onBack={showStudio} />
      </Suspense>
    ) : (
      <PromptStudio onOpenSettings={openSettings} updateInfo={updateInfo} onUpdateResolved={clearUpdate} />
    );
  const { os, arch } = detectPlatform();
  // The consent dialog keeps its place after either screen, so a change of view leaves it mounted.
  return (
    <>
      {screen}
      <TelemetryConsentDialog appVersion={appVersion} os={os} arch={arch} />
    </>
  );
}
