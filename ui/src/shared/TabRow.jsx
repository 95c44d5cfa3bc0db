import { TabPanel, TabView } from 'primereact/tabview';
import { useLayoutEffect, useRef } from 'react';
import styles from './TabRow.module.css';

export { TabPanel };

// A tab view whose row never hides a tab out of reach: a row too narrow for its tabs shows the library's
// scroll buttons, beside the row rather than over its end tabs. The library checks whether it needs them
// only on a scroll of the row or a render of its own, so a row that becomes narrower or wider (the window,
// a split, a tab's text) is checked again too.
export default function TabRow({ className = '', children, ...props }) {
  const ref = useRef(null);
  useLayoutEffect(() => {
    const content = ref.current?.getElement?.()?.querySelector('.p-tabview-nav-content');
    if (!content || typeof ResizeObserver === 'undefined') return undefined;
    const recheck = new ResizeObserver(() => content.dispatchEvent(new Event('scroll')));
    recheck.observe(content);
    if (content.firstElementChild) recheck.observe(content.firstElementChild);
    return () => recheck.disconnect();
  }, []);
  return (
    <TabView ref={ref} scrollable className={`${styles.tabRow} ${className}`} {...props}>
      {children}
    </TabView>
  );
}
