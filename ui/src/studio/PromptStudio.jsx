import { useCallback, useEffect, useRef } from 'react';
import StudioFrame, { HeaderActions, studioStyles } from './StudioFrame.jsx';
import { StudioStoreProvider } from './studioStore.jsx';
import { useStudioStore } from '../shared/actionStore.jsx';
import { ToastProvider } from '../shared/toast.jsx';
import { afterNextFrame } from '../shared/afterNextFrame.js';
import useStudioLists from './useStudioLists.js';
import useProviderDialog from './useProviderDialog.js';
import useSavedModelDialog from './useSavedModelDialog.js';
import useSelection from './useSelection.js';
import useEditor from './useEditor.js';
import useModelParameters from './useModelParameters.js';
import useAttachments from './useAttachments.js';
import useRun, { runInputOf } from './useRun.js';
import useScenarios from './useScenarios.js';
import useExport from './useExport.js';
import { preloadDialogs } from './lazyDialogs.js';
import AssistantOverlays from './AssistantOverlays.jsx';
import { StudioListDialogs, StudioScenarioDialogs } from './StudioDialogs.jsx';
import { StudioCellDialog, StudioResponse } from './StudioResponse.jsx';
import {
  StudioEditor, StudioFalInputs, StudioModelsActions, StudioModelsBody, StudioProvidersBody, StudioRequest,
  StudioScenariosBody,
} from './StudioRegions.jsx';
import { modelKeyLabel } from '../models/modelKey.js';
import { ProvidersPanelActions } from '../providers/ProvidersPanel.jsx';
import RunButton from '../run/RunButton.jsx';
import useAccount from '../account/useAccount.js';
import { AccountHeaderItems, AccountStatusItems } from '../account/AccountHeader.jsx';
import useAssistantDialogs from '../assistant/useAssistantDialogs.js';
import useStudioUpdate from '../settings/StudioUpdate.jsx';
import { ScenariosPanelActions } from '../scenarios/ScenariosPanel.jsx';
import ScenarioHeaderButtons from '../scenarios/ScenarioHeaderButtons.jsx';

// The Prompt Studio screen: one studio state and one toast for everything below.
export default function PromptStudio(props) {
  return (
    <StudioStoreProvider>
      <ToastProvider>
        <StudioScreen {...props} />
      </ToastProvider>
    </StudioStoreProvider>
  );
}

// Holds the studio's hooks and fills the frame's regions with components that read their own slices of the
// studio state; what it reads itself is the lists, the upload slots and the fal.ai hints.
function StudioScreen({ onOpenSettings, updateInfo, onUpdateResolved }) {
  const store = useStudioStore();
  const lists = useStudioLists();

  useEffect(() => afterNextFrame(preloadDialogs), []);
  // The frame after the studio first replaced the loading screen, marked for the start-up benchmark.
  const studioShown = !lists.providersLoading;
  const firstFrameMarked = useRef(false);
  useEffect(() => {
    if (!studioShown || firstFrameMarked.current) return undefined;
    return afterNextFrame(() => {
      firstFrameMarked.current = true;
      if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark('qy-studio-first-frame');
    });
  }, [studioShown]);

  const run = useRun();
  const update = useStudioUpdate(updateInfo, onUpdateResolved);
  const selection = useSelection({ isExecuting: run.isExecuting });
  const attachments = useAttachments(selection.slots);
  const editor = useEditor({ isExecuting: run.isExecuting, onVariantDeleted: run.jobsStore.actions.variantRemoved });
  const parameters = useModelParameters();
  const account = useAccount();
  const assistantDialogs = useAssistantDialogs();

  const providerDialog = useProviderDialog({ kinds: lists.kinds, loadProviders: lists.loadProviders });
  const modelDialog = useSavedModelDialog({
    providers: lists.providers,
    savedModels: lists.savedModels,
    loadSavedModels: lists.loadSavedModels,
    onKeyChanged: selection.replaceSelectedKey,
    onKeyRemoved: selection.dropSelectedKey,
    isExecuting: run.isExecuting,
  });

  const labelOf = useCallback((key) => modelKeyLabel(key, lists.providers), [lists.providers]);
  const scenarioOps = useScenarios(run, labelOf);
  const exportRuns = useExport(run.jobsStore);
  const openExport = useCallback(() => store.actions.exportOpened(), [store]);
  const { setCompareOpen } = run;
  const openCompare = useCallback(() => setCompareOpen(true), [setCompareOpen]);
  const closeCompare = useCallback(() => setCompareOpen(false), [setCompareOpen]);
  const { setExpandedCell, startRun } = run;
  const onExpandCell = useCallback((variantId, modelKey) => setExpandedCell({ variantId, modelKey }), [setExpandedCell]);
  const closeCell = useCallback(() => setExpandedCell(null), [setExpandedCell]);
  const { open: openModelDialog } = modelDialog;
  const { open: openProviderDialog } = providerDialog;
  const openAddModel = useCallback(() => openModelDialog(), [openModelDialog]);
  const openAddProvider = useCallback(() => openProviderDialog(), [openProviderDialog]);
  // The run takes the studio as it is when Run is pressed.
  const { ensureSlotFiles } = attachments;
  const onRun = useCallback(() => startRun(runInputOf(store.getState(), ensureSlotFiles)),
    [startRun, store, ensureSlotFiles]);

  const panels = {
    scenarios: {
      actions: <ScenariosPanelActions onNew={scenarioOps.resetStudio} />,
      body: <StudioScenariosBody onLoad={scenarioOps.loadScenario} onDelete={scenarioOps.deleteScenario} />,
    },
    models: {
      actions: <StudioModelsActions addDisabled={lists.providers.length === 0} onAdd={openAddModel} />,
      body: (
        <StudioModelsBody
          onSearch={selection.setModelSearch}
          executingStore={run.executingStore}
          labelOf={labelOf}
          onToggle={selection.toggleModel}
          onEdit={modelDialog.open}
          onRemove={modelDialog.remove}
          removing={modelDialog.removing}
        />
      ),
    },
    providers: {
      actions: <ProvidersPanelActions onAdd={openAddProvider} />,
      body: <StudioProvidersBody onEdit={providerDialog.open} />,
    },
  };

  return (
    <StudioFrame
      loading={lists.providersLoading}
      loadingGeneration={lists.providersLoadGeneration}
      onLoadingShown={lists.loadingShown}
      overlays={
        <>
          {update.dialog}
          <AssistantOverlays dialogs={assistantDialogs} />
        </>
      }
      headerActions={
        <HeaderActions
          onOpenSettings={onOpenSettings}
          scenarioActions={
            <ScenarioHeaderButtons onSave={scenarioOps.onSaveScenarioButton} onReset={scenarioOps.resetStudio} />
          }
        >
          {update.pill}
          <AccountHeaderItems actions={account} />
        </HeaderActions>
      }
      panels={panels}
      request={
        <StudioRequest
          runButton={<RunButton className={studioStyles.sendBtn} executingStore={run.executingStore} onRun={onRun} />}
        />
      }
      editor={
        <StudioEditor
          editor={editor}
          parameters={parameters}
          run={run}
          labelOf={labelOf}
          onAssistant={assistantDialogs.open}
        />
      }
      falSplit={selection.falHints.hasFal}
      falInputs={selection.falHints.hasFal ? (
        <StudioFalInputs
          hints={selection.falHints}
          slots={selection.slots}
          onChoose={attachments.chooseSlotFile}
          onClear={attachments.clearSlotFile}
        />
      ) : null}
      response={
        <StudioResponse
          jobsStore={run.jobsStore}
          labelOf={labelOf}
          onExpandCell={onExpandCell}
          onCopyCell={run.copyCell}
          onExport={openExport}
          onCompare={openCompare}
        />
      }
      statusItems={<AccountStatusItems />}
      dialogs={
        <>
          <StudioListDialogs
            providerDialog={providerDialog}
            modelDialog={modelDialog}
            kinds={lists.kinds}
            providers={lists.providers}
          />
          <StudioCellDialog cell={run.expandedCell} jobsStore={run.jobsStore} labelOf={labelOf} onClose={closeCell} />
          <StudioScenarioDialogs
            jobsStore={run.jobsStore}
            labelOf={labelOf}
            compareOpen={run.compareOpen}
            onCloseCompare={closeCompare}
            onSave={scenarioOps.saveScenario}
            onExport={exportRuns}
          />
        </>
      }
    />
  );
}
