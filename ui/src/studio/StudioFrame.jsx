import { useEffect, useRef, useState } from 'react';
import { Toast } from 'primereact/toast';
import { detectTitleBarStyle } from '../app/platform.js';
import { TopActionButton, TopChrome } from './WindowChrome.jsx';
import { useToast, useToastPlacement } from './toast.jsx';
import LoadingScreen from './frame/LoadingScreen.jsx';
import Rail, { SIDEBAR_TABS } from './frame/Rail.jsx';
import SidePanel from './frame/SidePanel.jsx';
import EditorSplitter from './frame/EditorSplitter.jsx';
import StatusBar from './frame/StatusBar.jsx';
import styles from './StudioFrame.module.css';
import productLogo from '../assets/ombrisk-logo-complete.png';

export { styles as studioStyles };
export { TopActionButton, SIDEBAR_TABS };
export { ToastProvider, useStudioToast, useToast } from './toast.jsx';

export function breadcrumbName(scenarioName) {
  return typeof scenarioName === 'string' && scenarioName !== '' ? scenarioName : 'Untitled scenario';
}

export function selectionSummary(selectedModelCount) {
  return selectedModelCount > 0
    ? `Multi-model run · ${selectedModelCount} model(s) selected`
    : 'Select models in the sidebar, then compose your prompt';
}

/*
 * The Prompt Studio's frame: layout only. PromptStudio owns the state and passes each region's content;
 * the toast comes from the studio's toast context (ToastProvider):
 *   loading             providers loading flag: the loading screen replaces everything but the toast
 *   loadingGeneration, onLoadingShown   the load the loading screen stands for; told once it is in the page
 *   overlays            assistant dialogs and the update dialog (mounted first, take no room)
 *   updatePill, accountHeaderItems      header action group, in that order, before the buttons below
 *   onOpenSettings      shows the "Settings" button when present
 *   saveScenario, reset { onClick, disabled, title } of the "Save Scenario" and "Reset" buttons
 *   scenarioActions     an element drawn in their place (it reads the state it needs itself)
 *   panels              { scenarios, models, providers }: each { actions, body } under the panel's title
 *   scenarioName        loaded scenario's name for the breadcrumb (empty or null: "Untitled scenario")
 *   selectedModelCount  for the selection summary
 *   runButton           the Run button (give it studioStyles.sendBtn)
 *   editor, falSplit, falInputs, response   the editor splitter's contents
 *   accountStatusItems  status-bar account items
 *   dialogs             the studio's other dialogs (after the status bar)
 */
export default function StudioFrame({
  loading = false,
  loadingGeneration = 0,
  onLoadingShown,
  overlays,
  updatePill,
  accountHeaderItems,
  onOpenSettings,
  saveScenario,
  reset,
  scenarioActions,
  panels = {},
  scenarioName,
  selectedModelCount = 0,
  runButton,
  editor,
  falSplit = false,
  falInputs,
  response,
  accountStatusItems,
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
  const toastElement = <Toast ref={toast?.ref} position="top-right" pt={toastPt} />;
  const activeTabInfo = SIDEBAR_TABS.find((tab) => tab.id === activeTab);

  return (
    <>
      {toastElement}
      {loading ? (
        <LoadingScreen generation={loadingGeneration} onShown={onLoadingShown} />
      ) : (
        <div className={styles.shell}>
          {overlays}
          <TopChrome
            titleBarStyle={titleBarStyle}
            title={<img className={styles.brandLogo} src={productLogo} alt="ombrisk" draggable={false} />}
            actions={
              <>
                {updatePill}
                {accountHeaderItems}
                {onOpenSettings && <TopActionButton icon="pi pi-cog" label="Settings" onClick={onOpenSettings} />}
                {scenarioActions ?? (
                  <>
                    <TopActionButton
                      icon="pi pi-save"
                      label="Save Scenario"
                      title={saveScenario?.title}
                      disabled={saveScenario?.disabled}
                      onClick={saveScenario?.onClick}
                    />
                    <TopActionButton
                      icon="pi pi-times"
                      label="Reset"
                      title={reset?.title}
                      disabled={reset?.disabled}
                      onClick={reset?.onClick}
                    />
                  </>
                )}
              </>
            }
          />
          <div className={styles.mainRow} ref={mainRowRef}>
            <aside className={styles.leftDock}>
              <Rail activeTab={activeTab} onSelect={setActiveTab} />
              <SidePanel key={activeTab} tab={activeTabInfo} panel={panels[activeTab]} />
            </aside>
            <main className={styles.centerColumn}>
              <div className={styles.requestChrome} ref={requestChromeRef}>
                <div className={styles.breadcrumb}>
                  Prompt Studio <span aria-hidden="true">›</span> <strong>{breadcrumbName(scenarioName)}</strong>
                </div>
                <div className={styles.requestBar}>
                  <div className={styles.endpointField}>{selectionSummary(selectedModelCount)}</div>
                  {runButton}
                </div>
              </div>
              <EditorSplitter editor={editor} falSplit={falSplit} falInputs={falInputs} response={response} />
            </main>
          </div>
          <StatusBar accountStatusItems={accountStatusItems} />
          {dialogs}
        </div>
      )}
    </>
  );
}
