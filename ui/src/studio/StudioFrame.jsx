import { createContext, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { Toast } from 'primereact/toast';
import { ProgressSpinner } from 'primereact/progressspinner';
import { Splitter, SplitterPanel } from 'primereact/splitter';
import { openUrl } from '../bridge/index.js';
import { detectTitleBarStyle } from '../app/platform.js';
import { APP_VERSION_TEXT, WORKSPACE_LABEL, copyrightLine, homePageUrl, hostName } from '../app/branding.js';
import { EDITOR_SPLIT_KEY, FAL_SPLIT_KEY, dropInvalidSplitterState } from './splitterState.js';
import { TopActionButton, TopChrome } from './WindowChrome.jsx';
import styles from './StudioFrame.module.css';
import productLogo from '../assets/ombrisk-logo-complete.png';
import makerIcon from '../assets/hollowmere-logo-icon-trans.png';

export { styles as studioStyles };
export { TopActionButton };

export const SIDEBAR_TABS = Object.freeze([
  { id: 'scenarios', title: 'Scenarios', icon: 'pi pi-bookmark' },
  { id: 'models', title: 'Models', icon: 'pi pi-list' },
  { id: 'providers', title: 'Providers', icon: 'pi pi-server' },
]);

const DEFAULT_TOAST_LIFE_MS = 3000;

// The studio's one toast. PromptStudio creates it and hands it to the frame, which renders it and
// offers it to every region through useToast().
export function useStudioToast() {
  const ref = useRef(null);
  return useMemo(
    () => ({
      ref,
      show(severity, summary, detail, life = DEFAULT_TOAST_LIFE_MS) {
        ref.current?.show({ severity, summary, detail, life });
      },
    }),
    [],
  );
}

const ToastContext = createContext(null);

export function useToast() {
  return useContext(ToastContext);
}

export function breadcrumbName(scenarioName) {
  return typeof scenarioName === 'string' && scenarioName !== '' ? scenarioName : 'Untitled scenario';
}

export function selectionSummary(selectedModelCount) {
  return selectedModelCount > 0
    ? `Multi-model run · ${selectedModelCount} model(s) selected`
    : 'Select models in the sidebar, then compose your prompt';
}

function openHomePage(event) {
  event.preventDefault();
  openUrl(homePageUrl()).catch(() => {});
}

// Reports each load generation it has been shown for, so the studio knows the swap really happened.
function LoadingScreen({ generation, onShown }) {
  useEffect(() => {
    if (onShown) onShown(generation);
  }, [generation, onShown]);
  return (
    <div className={styles.loadingContainer}>
      <ProgressSpinner />
      <span>Loading workspace…</span>
    </div>
  );
}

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

function SidePanel({ tab, panel }) {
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

function EditorSplitter({ editor, falSplit, falInputs, response }) {
  // Checked on every render so a bad stored value never reaches a splitter that is about to mount.
  dropInvalidSplitterState(EDITOR_SPLIT_KEY);
  if (falSplit) dropInvalidSplitterState(FAL_SPLIT_KEY);
  return (
    <Splitter className={styles.editorSplitter} layout="vertical" stateKey={EDITOR_SPLIT_KEY} stateStorage="local">
      <SplitterPanel className={styles.splitPanelTop} size={58} minSize={28}>
        <div className={styles.splitPanelTopStack}>
          {falSplit ? (
            <Splitter
              className={styles.promptFalHSplit}
              layout="horizontal"
              stateKey={FAL_SPLIT_KEY}
              stateStorage="local"
            >
              <SplitterPanel className={styles.splitPanelTabsOnly} size={75} minSize={40}>
                {editor}
              </SplitterPanel>
              <SplitterPanel className={styles.splitPanelFalColumn} size={25} minSize={12}>
                <div className={styles.falHintsAboveResponse} role="region" aria-label="fal.ai inputs">
                  {falInputs}
                </div>
              </SplitterPanel>
            </Splitter>
          ) : (
            editor
          )}
        </div>
      </SplitterPanel>
      <SplitterPanel className={styles.splitPanelBottom} size={42} minSize={18}>
        {response}
      </SplitterPanel>
    </Splitter>
  );
}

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

/*
 * The Prompt Studio's frame. PromptStudio owns the state and passes each region's content:
 *   loading             providers loading flag: the loading screen replaces everything but the toast
 *   loadingGeneration, onLoadingShown   the load the loading screen stands for; told once it is in the page
 *   toast               from useStudioToast()
 *   overlays            assistant dialogs and the update dialog (mounted first, take no room)
 *   updatePill, accountHeaderItems      header action group, in that order, before the buttons below
 *   onOpenSettings      shows the "Settings" button when present
 *   saveScenario, reset { onClick, disabled, title } of the "Save Scenario" and "Reset" buttons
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
  toast,
  overlays,
  updatePill,
  accountHeaderItems,
  onOpenSettings,
  saveScenario,
  reset,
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

  useEffect(() => {
    setTitleBarStyle(detectTitleBarStyle());
  }, []);

  // The toast stays at the same place in the tree whether the loading screen or the studio shows,
  // so a message raised while loading survives the switch.
  const toastElement = <Toast ref={toast?.ref} position="top-right" />;
  const activeTabInfo = SIDEBAR_TABS.find((tab) => tab.id === activeTab);

  return (
    <ToastContext.Provider value={toast ?? null}>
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
            }
          />
          <div className={styles.mainRow}>
            <aside className={styles.leftDock}>
              <Rail activeTab={activeTab} onSelect={setActiveTab} />
              <SidePanel key={activeTab} tab={activeTabInfo} panel={panels[activeTab]} />
            </aside>
            <main className={styles.centerColumn}>
              <div className={styles.requestChrome}>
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
    </ToastContext.Provider>
  );
}
