// Shown when an assistant operation needs an account. "Sign in" runs the browser sign-in and closes the
// prompt when it ends, signed in or not; nothing else of the header's Connect runs here.
import { Button } from 'primereact/button';
import { desktopLogin } from '../account/account.js';
import StudioDialog from '../shared/StudioDialog.jsx';
import styles from './Assistant.module.css';

export default function SignInPrompt({ visible, operation, onClose }) {
  const signIn = () => {
    desktopLogin('login').then(onClose, onClose);
  };
  return (
    <StudioDialog
      visible={visible}
      onHide={onClose}
      header="Sign in to use Quill Assistant"
      modal
      dismissableMask
      style={{ width: '32rem', maxWidth: '90vw' }}
    >
      <p className={styles.signInText}>
        Sign in to your Quillory account to use the {operation} feature. Your browser will open the login page; come
        back here when you&apos;re done.
      </p>
      <p className={styles.signInSmall}>
        Blocked operation: <code>{operation}</code>
      </p>
      <div className={styles.signInButtons}>
        <Button label="Maybe later" outlined onClick={onClose} />
        <Button label="Sign in" icon="pi pi-user" onClick={signIn} />
      </div>
    </StudioDialog>
  );
}
