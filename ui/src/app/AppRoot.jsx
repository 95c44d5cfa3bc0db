import { useCallback, useEffect, useState } from 'react';
import { getVersion, listen } from '../bridge/index.js';
import { applyAppearance, loadAppearance, watchSystemTheme } from './appearance.js';
import { checkForUpdate } from '../settings/updates.js';
import PromptStudio from '../studio/PromptStudio.jsx';
import SettingsScreen from '../settings/SettingsScreen.jsx';
import TelemetryConsentDialog from '../settings/TelemetryConsentDialog.jsx';
import { detectPlatform } from './platform.js';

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

  useEffect(() => watchSystemTheme(() => applyAppearance(loadAppearance())), []);

  useEffect(() => {
    let alive = true;
    const runCheck = () => {
      checkForUpdate().then((info) => {
        if (alive) setUpdateInfo(info ?? null);
      });
    };
    runCheck();
    const interval = setInterval(runCheck, UPDATE_CHECK_INTERVAL_MS);
    window.addEventListener('focus', runCheck);
    return () => {
      alive = false;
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
      <SettingsScreen onBack={showStudio} />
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
