import styles from '../StudioFrame.module.css';

// The side panel of the active rail tab: its title with the panel's buttons, then the panel's body.
export default function SidePanel({ tab, panel }) {
  return (
    <section className={styles.sidePanel} role="tabpanel" aria-label={tab.title}>
      <div className={styles.headerWithActions}>
        <span className={styles.sidePanelHeader}>{tab.title}</span>
        {panel?.actions}
      </div>
      {panel?.body}
    </section>
  );
}
