import { memo, useRef } from 'react';
import { homePageUrl, hostName } from '../../shared/branding.js';
import { openHomePage } from './homePage.js';
import styles from '../StudioFrame.module.css';
import makerIcon from '../../assets/hollowmere-logo-icon-trans.png';

export const SIDEBAR_TABS = Object.freeze([
  { id: 'scenarios', title: 'Scenarios', icon: 'pi pi-bookmark' },
  { id: 'models', title: 'Models', icon: 'pi pi-list' },
  { id: 'providers', title: 'Providers', icon: 'pi pi-server' },
]);

// Where an arrow key, Home or End moves the focus in the tab list: an index of SIDEBAR_TABS, or null.
function railKeyTarget(key, index) {
  const last = SIDEBAR_TABS.length - 1;
  switch (key) {
    case 'ArrowDown': return index === last ? 0 : index + 1;
    case 'ArrowUp': return index === 0 ? last : index - 1;
    case 'Home': return 0;
    case 'End': return last;
    default: return null;
  }
}

// The icon rail: the three sidebar tabs and the maker's logo link at its foot. The tabs are one stop of the
// Tab key (the active one), the arrow keys move between them and Enter or Space chooses; the link stands
// outside the tab list, which holds tabs only.
function Rail({ activeTab, onSelect }) {
  const home = homePageUrl();
  const host = hostName(home);
  const list = useRef(null);
  const onKeyDown = (event) => {
    const tabs = [...list.current.querySelectorAll('[role="tab"]')];
    const next = railKeyTarget(event.key, tabs.indexOf(event.target));
    if (next === null || !tabs.includes(event.target)) return;
    event.preventDefault();
    tabs[next].focus();
  };
  return (
    <nav className={styles.rail}>
      <div ref={list} className={styles.railTabs} role="tablist" aria-label="Sidebar" aria-orientation="vertical" onKeyDown={onKeyDown}>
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
              tabIndex={active ? 0 : -1}
              className={active ? `${styles.railBtn} ${styles.railBtnActive}` : styles.railBtn}
              onClick={() => onSelect(tab.id)}
            >
              <i className={tab.icon} aria-hidden="true" />
            </button>
          );
        })}
      </div>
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
