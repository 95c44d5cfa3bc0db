import { useState } from 'react';
import { detectTitleBarStyle } from '../shared/platform.js';
import { DocTabStrip, TopChrome, chromeStyles } from '../shared/WindowChrome.jsx';
import AppearanceSection from './AppearanceSection.jsx';
import UpdatesSection from './UpdatesSection.jsx';
import PrivacySection from './PrivacySection.jsx';
import styles from './SettingsScreen.module.css';

// The Settings view: the shared window chrome and the tab back to the studio around the three sections.
// Its state starts afresh each time it opens.
export default function SettingsScreen({ onBack }) {
  const [titleBarStyle] = useState(() => detectTitleBarStyle());
  return (
    <div className={chromeStyles.shell}>
      <TopChrome
        titleBarStyle={titleBarStyle}
        title="Settings"
        actions={
          <button type="button" className={styles.chromeButton} onClick={onBack}>
            <i className="pi pi-arrow-left" aria-hidden="true" />
            <span>Back to Prompt Studio</span>
          </button>
        }
      />
      <DocTabStrip className={styles.tabStrip}>
        <button type="button" className={chromeStyles.docTab} onClick={onBack}>
          Prompt Studio
        </button>
        <span className={`${chromeStyles.docTab} ${chromeStyles.docTabActive}`}>Settings</span>
      </DocTabStrip>
      <div className={styles.body}>
        <AppearanceSection />
        <UpdatesSection />
        <PrivacySection />
      </div>
    </div>
  );
}
