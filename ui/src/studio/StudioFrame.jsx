import { useEffect, useRef, useState } from 'react';
import { Toast } from 'primereact/toast';
import { detectTitleBarStyle } from '../shared/platform.js';
import { TopActionButton, TopChrome, chromeStyles } from '../shared/WindowChrome.jsx';
import { useToast, useToastPlacement } from '../shared/toast.jsx';
import LoadingScreen from './frame/LoadingScreen.jsx';
import Rail, { SIDEBAR_TABS } from './frame/Rail.jsx';
import SidePanel from './frame/SidePanel.jsx';
import EditorSplitter from './frame/EditorSplitter.jsx';
import StatusBar from './frame/StatusBar.jsx';
import HeaderActions from './frame/HeaderActions.jsx';
import RequestChrome, { breadcrumbName, selectionSummary } from './frame/RequestChrome.jsx';
import styles from './StudioFrame.module.css';
import productLogo from '../assets/ombrisk-logo-complete.png';

export { styles as studioStyles };
export { TopActionButton, SIDEBAR_TABS, HeaderActions, RequestChrome, breadcrumbName, selectionSummary };
export { ToastProvider, useStudioToast, useToast } from '../shared/toast.jsx';

/*
 * The Prompt Studio's frame: layout only. Each region's content comes ready-made (it reads the state it shows
 * itself); the toast comes from the studio's toast context (ToastProvider):
 *   loading             providers loading flag: the loading screen replaces everything but the toast
 *   loadingGeneration, onLoadingShown   the load the loading screen stands for; told once it is in the page
 *   overlays            assistant dialogs and the update dialog (mounted first, take no room)
 *   headerActions       the header's action group (HeaderActions)
 *   panels              { scenarios, models, providers }: each { actions, body } under the panel's title
 *   request             above the editor, in the request chrome (RequestChrome); the toast goes under it
 *   editor, falSplit, falInputs, response   the editor splitter's contents
 *   statusItems         status-bar items after the workspace
 *   dialogs             the studio's other dialogs (after the status bar)
 */
export default function StudioFrame({
  loading = false,
  loadingGeneration = 0,
  onLoadingShown,
  overlays,
  headerActions,
  panels = {},
  request,
  editor,
  falSplit = false,
  falInputs,
  response,
  statusItems,
  dialogs,
}) {
  const [titleBarStyle, setTitleBarStyle] = useState('unknown');
  const [activeTab, setActiveTab] = useState('models');
  const toast = useToast();
  const mainRowRef = useRef(null);
  const requestChromeRef = useRef(null);
  const toastPt = useToastPlacement(requestChromeRef, mainRowRef, !loading);

  useEffect(() => {
    setTitleBarStyle(detectTitleBarStyle());
  }, []);

  // The toast stays at the same place in the tree whether the loading screen or the studio shows,
  // so a message raised while loading survives the switch.
  const toastElement = <Toast ref={toast?.ref} className={styles.toast} position="top-right" pt={toastPt} />;
  const activeTabInfo = SIDEBAR_TABS.find((tab) => tab.id === activeTab);

  return (
    <>
      {toastElement}
      {loading ? (
        <LoadingScreen generation={loadingGeneration} onShown={onLoadingShown} />
      ) : (
        <div className={chromeStyles.shell}>
          {overlays}
          <TopChrome
            titleBarStyle={titleBarStyle}
            title={<img className={styles.brandLogo} src={productLogo} alt="ombrisk" draggable={false} />}
            actions={headerActions}
          />
          <div className={styles.mainRow} ref={mainRowRef}>
            <aside className={styles.leftDock}>
              <Rail activeTab={activeTab} onSelect={setActiveTab} />
              <SidePanel key={activeTab} tab={activeTabInfo} panel={panels[activeTab]} />
            </aside>
            <main className={styles.centerColumn}>
              <div className={styles.requestChrome} ref={requestChromeRef}>
                {request}
              </div>
              <EditorSplitter editor={editor} falSplit={falSplit} falInputs={falInputs} response={response} />
            </main>
          </div>
          <StatusBar accountStatusItems={statusItems} />
          {dialogs}
        </div>
      )}
    </>
  );
}
