import { memo } from 'react';
import { homePageUrl, hostName } from '../../shared/branding.js';
import { openHomePage } from './homePage.js';
import styles from '../StudioFrame.module.css';
import makerIcon from '../../assets/hollowmere-logo-icon-trans.png';

export const SIDEBAR_TABS = Object.freeze([
  { id: 'scenarios', title: 'Scenarios', icon: 'pi pi-bookmark' },
  { id: 'models', title: 'Models', icon: 'pi pi-list' },
  { id: 'providers', title: 'Providers', icon: 'pi pi-server' },
]);

// The icon rail: the three sidebar tabs and the maker's logo link at its foot.
function Rail({ activeTab, onSelect }) {
  const home = homePageUrl();
  const host = hostName(home);
  return (
    <nav className={styles.rail} role="tablist" aria-label="Sidebar" aria-orientation="vertical">
      {SIDEBAR_TABS.map((tab) => {
        const active = tab.id === activeTab;
        return (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={active}
            aria-label={tab.title}
            title={tab.title}
            className={active ? `${styles.railBtn} ${styles.railBtnActive}` : styles.railBtn}
            onClick={() => onSelect(tab.id)}
          >
            <i className={tab.icon} aria-hidden="true" />
          </button>
        );
      })}
      <a
        className={styles.railBrandLink}
        href={home}
        title={host}
        aria-label={`Hollow Mere — ${host}`}
        onClick={openHomePage}
      >
        <img className={styles.railBrandImg} src={makerIcon} alt="" draggable={false} />
      </a>
    </nav>
  );
}

export default memo(Rail);
