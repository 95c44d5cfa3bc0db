import { dragRegionProps } from '../bridge/dragRegion.js';
import WindowControls from './WindowControls.jsx';
import styles from './WindowChrome.module.css';

export function hasWindowControls(titleBarStyle) {
  return titleBarStyle === 'windows' || titleBarStyle === 'linux';
}

// The header bar shared by the studio and the Settings screen: drag region, action group, window buttons.
export function TopChrome({ titleBarStyle, title, actions }) {
  const rowClass = titleBarStyle === 'macos' ? `${styles.topChromeRow} ${styles.topChromeRowMac}` : styles.topChromeRow;
  return (
    <header className={styles.topChrome}>
      <div className={rowClass}>
        <div className={styles.titleDragRegion} {...dragRegionProps}>
          {title}
        </div>
        <div className={styles.topChromeActions}>{actions}</div>
      </div>
      {hasWindowControls(titleBarStyle) && <WindowControls />}
    </header>
  );
}

export function TopActionButton({ icon, label, title, disabled = false, onClick }) {
  return (
    <button type="button" className={styles.topActionBtn} title={title} disabled={disabled} onClick={onClick}>
      {icon && <i className={icon} aria-hidden="true" />}
      <span>{label}</span>
    </button>
  );
}

// The document-tab strip under the header (Settings); a window-drag region like the title.
export function DocTabStrip({ className, children }) {
  return (
    <div className={className ? `${styles.docTabStrip} ${className}` : styles.docTabStrip} {...dragRegionProps}>
      {children}
    </div>
  );
}

export { styles as chromeStyles };
