import { memo } from 'react';
import { APP_VERSION_TEXT, WORKSPACE_LABEL, copyrightLine, homePageUrl, hostName } from '../../shared/branding.js';
import { openHomePage } from './homePage.js';
import styles from '../../shared/WindowChrome.module.css';

function StatusBar({ accountStatusItems }) {
  const home = homePageUrl();
  return (
    <footer className={styles.statusBar}>
      <div className={styles.statusBarLeft}>
        <span className={styles.statusBarItem}>
          <i className={`pi pi-folder ${styles.statusBarIcon}`} aria-hidden="true" />
          <span className={styles.statusBarWorkspace}>{WORKSPACE_LABEL}</span>
        </span>
        {accountStatusItems}
        <span className={styles.statusBarItem}>
          <i className="pi pi-times-circle" aria-hidden="true" /> 0
        </span>
        <span className={styles.statusBarItem}>
          <i className="pi pi-exclamation-triangle" aria-hidden="true" /> 0
        </span>
      </div>
      <div className={styles.statusBarRight}>
        <span className={styles.statusBarItem}>UTF-8</span>
        <span className={styles.statusBarItem}>LF</span>
        <a className={styles.statusBarCopyright} href={home} title={hostName(home)} onClick={openHomePage}>
          {copyrightLine()}
        </a>
        <span className={styles.statusBarVersion}>Quillory Desktop v{APP_VERSION_TEXT}</span>
      </div>
    </footer>
  );
}

export default memo(StatusBar);
