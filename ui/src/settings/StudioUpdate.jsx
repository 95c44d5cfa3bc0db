import { Suspense, lazy, useCallback, useEffect, useState } from 'react';
import { trackEvent } from '../telemetry/telemetry.js';
import { useToast } from '../shared/toast.jsx';
import { errorText } from '../bridge/index.js';
import { dismissUpdateVersion, installUpdate } from './updates.js';
import styles from './Updates.module.css';

const UpdateDialog = lazy(() => import('./UpdateDialog.jsx'));

export function UpdatePill({ info, onClick }) {
  return (
    <button
      type="button"
      className={styles.updatePillBtn}
      title={`Update to ${info.version} available`}
      onClick={onClick}
    >
      <i className="pi pi-arrow-circle-up" aria-hidden="true" />
      <span>Update </span>
      <span className={styles.pillVersions}>
        {info.currentVersion} → {info.version}
      </span>
    </button>
  );
}

function Committed({ onCommitted }) {
  useEffect(() => onCommitted(true), [onCommitted]);
  return null;
}

// The studio's update offer: the header pill and its dialog. The dialog's module is loaded on its first open;
// it mounts hidden and shows in the next commit, so its opening transition runs as for a dialog already there.
// Its state lives in the studio screen, so a loading screen in between does not close it.
export default function useStudioUpdate(updateInfo, onUpdateResolved) {
  const toast = useToast();
  const [open, setOpen] = useState(false);
  const [opened, setOpened] = useState(false);
  const [mounted, setMounted] = useState(false);
  const [installing, setInstalling] = useState(false);

  const show = useCallback(() => {
    setOpened(true);
    setOpen(true);
  }, []);
  const hide = useCallback(() => setOpen(false), []);

  const later = useCallback(() => {
    if (updateInfo?.version) dismissUpdateVersion(updateInfo.version);
    setOpen(false);
    onUpdateResolved?.();
  }, [updateInfo, onUpdateResolved]);

  const install = useCallback(async () => {
    if (!updateInfo || installing) return;
    setInstalling(true);
    trackEvent('update_installed', undefined, undefined, {
      fromVersion: updateInfo.currentVersion,
      toVersion: updateInfo.version,
    });
    try {
      await installUpdate(updateInfo);
    } catch (error) {
      toast?.show('error', 'Update', errorText(error));
    }
    // Reached after a failure, or when the restart returned without ending the process.
    setInstalling(false);
  }, [updateInfo, installing, toast]);

  const pill = updateInfo ? <UpdatePill info={updateInfo} onClick={show} /> : null;
  const dialog = opened ? (
    <Suspense fallback={null}>
      <UpdateDialog
        visible={mounted && open && !!updateInfo}
        info={updateInfo}
        installing={installing}
        onHide={hide}
        onLater={later}
        onInstall={install}
      />
      <Committed onCommitted={setMounted} />
    </Suspense>
  ) : null;
  return { pill, dialog };
}
