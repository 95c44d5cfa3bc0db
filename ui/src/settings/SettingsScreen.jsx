import { useState } from 'react';
import { detectTitleBarStyle } from '../app/platform.js';
import { DocTabStrip, TopActionButton, TopChrome, chromeStyles } from '../studio/WindowChrome.jsx';
import styles from './SettingsScreen.module.css';

// The Settings view: the shared window chrome and the tab back to the studio around the settings body.
export default function SettingsScreen({ onBack }) {
  const [titleBarStyle] = useState(() => detectTitleBarStyle());
  return (
    <div className={chromeStyles.shell}>
      <TopChrome
        titleBarStyle={titleBarStyle}
        title="Settings"
        actions={<TopActionButton icon="pi pi-arrow-left" label="Back to Prompt Studio" onClick={onBack} />}
      />
      <DocTabStrip className={styles.tabStrip}>
        <button type="button" className={chromeStyles.docTab} onClick={onBack}>
          Prompt Studio
        </button>
        <span className={`${chromeStyles.docTab} ${chromeStyles.docTabActive}`}>Settings</span>
      </DocTabStrip>
      <div className={styles.body} />
    </div>
  );
}
