import { currentWindow } from '../bridge/index.js';
import styles from './WindowControls.module.css';

const ignore = () => {};

// The page's own minimise, maximise and close buttons; each call is fire-and-forget.
export default function WindowControls() {
  const buttons = [
    { label: 'Minimize', icon: 'pi pi-minus', run: currentWindow.minimize },
    { label: 'Maximize', icon: 'pi pi-window-maximize', run: currentWindow.toggleMaximize },
    { label: 'Close', icon: 'pi pi-times', run: currentWindow.close, extra: styles.close },
  ];
  return (
    <div className={styles.root}>
      {buttons.map(({ label, icon, run, extra }) => (
        <button
          key={label}
          type="button"
          className={extra ? `${styles.btn} ${extra}` : styles.btn}
          title={label}
          aria-label={label}
          onClick={() => run().catch(ignore)}
        >
          <i className={icon} aria-hidden="true" />
        </button>
      ))}
    </div>
  );
}
