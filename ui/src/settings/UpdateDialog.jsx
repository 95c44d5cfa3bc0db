import { Button } from 'primereact/button';
import StudioDialog from '../shared/StudioDialog.jsx';
import UpdateDetails from './UpdateDetails.jsx';
import styles from './Updates.module.css';

// The studio's "Update available" dialog. While an install runs it cannot be closed.
export default function UpdateDialog({ visible, info, installing, onHide, onLater, onInstall }) {
  const footer = (
    <div className={styles.dialogFooter}>
      <Button
        type="button"
        label="Later"
        outlined
        disabled={installing}
        tooltip="Hide this version's pill until a newer release"
        tooltipOptions={{ position: 'top', showOnDisabled: true }}
        onClick={onLater}
      />
      <Button
        type="button"
        label={installing ? 'Installing…' : 'Install & relaunch'}
        icon={installing ? 'pi pi-spinner pi-spin' : 'pi pi-arrow-circle-up'}
        disabled={installing}
        onClick={onInstall}
      />
    </div>
  );
  return (
    <StudioDialog
      header="Update available"
      visible={visible}
      modal
      closable={!installing}
      dismissableMask
      style={{ width: '36rem', maxWidth: '92vw' }}
      footer={footer}
      onHide={onHide}
    >
      {info && (
        <>
          <UpdateDetails title="Quillory Desktop" info={info} notesClassName={styles.dialogNotes} />
          <p className={styles.dialogHint}>The app will download the signed update, install it, and relaunch.</p>
        </>
      )}
    </StudioDialog>
  );
}
