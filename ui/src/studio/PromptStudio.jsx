import { Suspense, lazy, memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import StudioFrame, { studioStyles } from './StudioFrame.jsx';
import { StudioStoreProvider, useStudio, useStudioStore } from './studioStore.jsx';
import { ToastProvider } from './toast.jsx';
import useStudioLists from './useStudioLists.js';
import useProviderDialog from './useProviderDialog.js';
import useSavedModelDialog from './useSavedModelDialog.js';
import useSelection from './useSelection.js';
import useEditor from './useEditor.js';
import useModelParameters from './useModelParameters.js';
import useAttachments from './useAttachments.js';
import useRun, { runInputOf } from './useRun.js';
import { modelKeyLabel } from '../models/modelKey.js';
import { ModelsPanelActions, ModelsPanelBody } from '../models/ModelsPanel.jsx';
import FalInputsColumn from '../models/FalInputsColumn.jsx';
import { ProvidersPanelActions, ProvidersPanelBody } from '../providers/ProvidersPanel.jsx';
import PromptEditor, { VariantBarContext, loadParamsTab } from '../prompt/PromptEditor.jsx';
import RunButton from '../run/RunButton.jsx';
import ResponsePanel from '../run/ResponsePanel.jsx';
import { RowHead } from '../run/VariantModelMatrix.jsx';
import useAccount from '../account/useAccount.js';
import { AccountHeaderItems, AccountStatusItems } from '../account/AccountHeader.jsx';
import useAssistantDialogs from '../assistant/useAssistantDialogs.js';
import useStudioUpdate from '../settings/StudioUpdate.jsx';
import { ScenariosPanelActions, ScenariosPanelBody } from '../scenarios/ScenariosPanel.jsx';
import ScenarioHeaderButtons from '../scenarios/ScenarioHeaderButtons.jsx';
import { loadedScenarioName } from '../scenarios/studioState.js';
import useScenarios from './useScenarios.js';
import useExport from './useExport.js';
import { afterNextFrame } from '../app/afterNextFrame.js';

// Dialogs the first frame does not show are not part of it: their modules (in the deferred chunk) are fetched
// once the studio has been drawn, so a first open does not wait, and each mounts when it is first
// opened and stays mounted from then on.
const loadProviderDialog = () => import('../providers/ProviderDialog.jsx');
const loadSavedModelDialog = () => import('../providers/SavedModelDialog.jsx');
const loadCellResultDialog = () => import('../run/CellResultDialog.jsx');
const loadSaveScenarioDialog = () => import('../scenarios/SaveScenarioDialog.jsx');
const loadCompareDialog = () => import('../compare/CompareDialog.jsx');
const loadExportDialog = () => import('../compare/ExportDialog.jsx');
const ProviderDialog = lazy(loadProviderDialog);
const SavedModelDialog = lazy(loadSavedModelDialog);
const CellResultDialog = lazy(loadCellResultDialog);
const SaveScenarioDialog = lazy(loadSaveScenarioDialog);
const CompareDialog = lazy(loadCompareDialog);
const ExportDialog = lazy(loadExportDialog);

// The assistant dialogs and their sign-in prompt, loaded the same way.
const ASSISTANT_DIALOG_LOADERS = {
  compose: () => import('../assistant/ComposeDialog.jsx'),
  optimize: () => import('../assistant/OptimizeDialog.jsx'),
  coach: () => import('../assistant/CoachDialog.jsx'),
  translate: () => import('../assistant/TranslateDialog.jsx'),
  variations: () => import('../assistant/VariationsDialog.jsx'),
};
const loadSignInPrompt = () => import('../assistant/SignInPrompt.jsx');
const AssistantDialogComponents = Object.fromEntries(
  Object.entries(ASSISTANT_DIALOG_LOADERS).map(([id, load]) => [id, lazy(load)]),
);
const SignInPrompt = lazy(loadSignInPrompt);

function preloadAssistantDialogs() {
  for (const load of [...Object.values(ASSISTANT_DIALOG_LOADERS), loadSignInPrompt]) load().catch(() => {});
}

function preloadDialogs() {
  for (const load of [loadProviderDialog, loadSavedModelDialog, loadCellResultDialog, loadSaveScenarioDialog,
    loadCompareDialog, loadExportDialog, loadParamsTab]) load().catch(() => {});
}

function Committed({ onCommitted }) {
  useEffect(() => onCommitted(true), [onCommitted]);
  return null;
}

// Mounts `children(shown)` once `open` has first been true. A dialog mounts hidden and is shown in the next
// commit, as it would be had it been in the page all along (the dialog's own show and hide transitions rely
// on that).
function OnFirstOpen({ open, children }) {
  const [opened, setOpened] = useState(open);
  const [mounted, setMounted] = useState(false);
  if (open && !opened) setOpened(true);
  if (!opened) return null;
  return (
    <Suspense fallback={null}>
      {children(mounted)}
      <Committed onCommitted={setMounted} />
    </Suspense>
  );
}

// A grid row's header with the variant's current text: the editor text for the active variant.
function LiveRowHead({ variant }) {
  const text = useStudio((s) => (s.editor.activeId === variant.id ? s.editor.prompt : variant.text));
  return <RowHead variant={variant} text={text} />;
}

// The response panel reads its slices of the studio state itself. The grid gets the variant list as stored,
// which typing does not change; only the active row's header follows the editor text.
const StudioResponse = memo(function StudioResponse({
  jobsStore, labelOf, onExpandCell, onCopyCell, onExport, onCompare,
}) {
  const store = useStudioStore();
  const variants = useStudio((s) => s.editor.variants);
  const modelKeys = useStudio((s) => s.selectedModels);
  const activeResultKey = useStudio((s) => s.activeResultKey);
  // "Scenario: " and the loaded scenario's name, or its id when the name is not in the list.
  const scenarioHint = useStudio((s) => (s.loadedScenarioId
    ? loadedScenarioName(s.scenarios, s.loadedScenarioId) ?? s.loadedScenarioId : null));
  const onActivate = useCallback((key) => store.set('activeResultKey', key), [store]);
  return (
    <ResponsePanel
      variants={variants}
      modelKeys={modelKeys}
      jobsStore={jobsStore}
      modelLabel={labelOf}
      activeResultKey={activeResultKey}
      onActivate={onActivate}
      scenarioHint={scenarioHint}
      onExport={onExport}
      onCompare={onCompare}
      onExpandCell={onExpandCell}
      onCopyCell={onCopyCell}
      rowHead={LiveRowHead}
    />
  );
});

// The five assistant dialogs and the sign-in prompt, each mounted when first opened.
const AssistantOverlays = memo(function AssistantOverlays({ dialogs }) {
  const assistant = useStudio((s) => s.assistant);
  const { close, askSignIn, closeSignIn } = dialogs;
  const closers = useMemo(
    () => Object.fromEntries(Object.keys(ASSISTANT_DIALOG_LOADERS).map((id) => [id, () => close(id)])),
    [close],
  );
  useEffect(() => afterNextFrame(preloadAssistantDialogs), []);
  return (
    <>
      {Object.entries(AssistantDialogComponents).map(([id, Dialog]) => (
        <OnFirstOpen key={id} open={assistant.open[id]}>
          {(mounted) => (
            <Dialog visible={mounted && assistant.open[id]} onClose={closers[id]} onSignInNeeded={askSignIn} />
          )}
        </OnFirstOpen>
      ))}
      <OnFirstOpen open={assistant.signIn.visible}>
        {(mounted) => (
          <SignInPrompt
            visible={mounted && assistant.signIn.visible}
            operation={assistant.signIn.operation}
            onClose={closeSignIn}
          />
        )}
      </OnFirstOpen>
    </>
  );
});

const StudioCellDialog = memo(function StudioCellDialog({ cell, jobsStore, labelOf, onClose }) {
  const variants = useStudio((s) => s.editor.variants);
  return (
    <OnFirstOpen open={!!cell}>
      {(mounted) => (
        <CellResultDialog
          cell={mounted ? cell : null}
          variants={variants}
          jobsStore={jobsStore}
          modelLabel={labelOf}
          onClose={onClose}
        />
      )}
    </OnFirstOpen>
  );
});

// The scenario save form, the compare view and the export: each mounts on its first open.
const StudioScenarioDialogs = memo(function StudioScenarioDialogs({
  jobsStore, labelOf, compareOpen, onCloseCompare, onSave, onExport,
}) {
  const store = useStudioStore();
  const saveOpen = useStudio((s) => s.saveDialogOpen);
  const form = useStudio((s) => s.saveForm);
  const promptBlank = useStudio((s) => s.editor.prompt.trim() === '');
  const exportOpen = useStudio((s) => s.exportOpen);
  const exportFormat = useStudio((s) => s.exportFormat);
  const exportOptions = useStudio((s) => s.exportOptions);
  const exporting = useStudio((s) => s.exporting);
  const onFormChange = useCallback((patch) => store.set('saveForm', (f) => ({ ...f, ...patch })), [store]);
  const hideSave = useCallback(() => store.set('saveDialogOpen', false), [store]);
  // A press that reaches the dialog while it closes after a save would save again, into the scenario just made.
  const saveFromDialog = useCallback(() => {
    if (store.getState().saveDialogOpen) onSave();
  }, [onSave, store]);
  const hideExport = useCallback(() => store.set('exportOpen', false), [store]);
  const onFormat = useCallback((value) => store.set('exportFormat', value), [store]);
  const onOption = useCallback((key, value) => store.set('exportOptions', (o) => ({ ...o, [key]: value })), [store]);
  return (
    <>
      <OnFirstOpen open={saveOpen}>
        {(mounted) => (
          <SaveScenarioDialog
            visible={mounted && saveOpen}
            form={form}
            promptBlank={promptBlank}
            onChange={onFormChange}
            onSave={saveFromDialog}
            onHide={hideSave}
          />
        )}
      </OnFirstOpen>
      <OnFirstOpen open={compareOpen}>
        {(mounted) => (
          <CompareDialog visible={mounted && compareOpen} jobsStore={jobsStore} modelLabel={labelOf} onHide={onCloseCompare} />
        )}
      </OnFirstOpen>
      <OnFirstOpen open={exportOpen}>
        {(mounted) => (
          <ExportDialog
            visible={mounted && exportOpen}
            format={exportFormat}
            options={exportOptions}
            exporting={exporting}
            jobsStore={jobsStore}
            onFormat={onFormat}
            onOption={onOption}
            onExport={onExport}
            onHide={hideExport}
          />
        )}
      </OnFirstOpen>
    </>
  );
});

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

// Fills the frame's regions. It reads the lists and the selection; the editor, the parameters and the results
// are read by the components that show them.
function StudioScreen({ onOpenSettings, updateInfo, onUpdateResolved }) {
  const store = useStudioStore();
  const lists = useStudioLists();
  const providerFilter = useStudio((s) => s.providerFilter);
  const scenarios = useStudio((s) => s.scenarios);
  const scenarioFilter = useStudio((s) => s.scenarioFilter);
  const loadedScenarioId = useStudio((s) => s.loadedScenarioId);
  const attachmentPaths = useStudio((s) => s.attachmentPaths);
  const attachmentFiles = useStudio((s) => s.attachmentFiles);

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
  const editor = useEditor({ isExecuting: run.isExecuting, onVariantDeleted: run.removeJobsOfVariant });
  const parameters = useModelParameters();
  const account = useAccount();
  const assistantDialogs = useAssistantDialogs();

  const providerDialog = useProviderDialog({ kinds: lists.kinds, loadProviders: lists.loadProviders });
  const { replaceSelectedKey } = selection;
  const onKeyChanged = useCallback((oldKey, newKey) => {
    replaceSelectedKey(oldKey, newKey);
    store.set('activeResultKey', (active) => (active === oldKey ? newKey : active));
  }, [replaceSelectedKey, store]);
  const modelDialog = useSavedModelDialog({
    providers: lists.providers,
    savedModels: lists.savedModels,
    loadSavedModels: lists.loadSavedModels,
    onKeyChanged,
    onKeyRemoved: selection.dropSelectedKey,
    isExecuting: run.isExecuting,
  });

  const labelOf = useCallback((key) => modelKeyLabel(key, lists.providers), [lists.providers]);
  const scenarioOps = useScenarios(run, labelOf);
  const exportRuns = useExport(run.jobsStore);
  const setScenarioFilter = useCallback((text) => store.set('scenarioFilter', text), [store]);
  const openExport = useCallback(() => store.set('exportOpen', true), [store]);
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
  const setProviderFilter = useCallback((text) => store.set('providerFilter', text), [store]);
  // The run takes the studio as it is when Run is pressed.
  const { ensureSlotFiles } = attachments;
  const onRun = useCallback(() => startRun(runInputOf(store.getState(), ensureSlotFiles)),
    [startRun, store, ensureSlotFiles]);

  const runButton = <RunButton className={studioStyles.sendBtn} executingStore={run.executingStore} onRun={onRun} />;

  const panels = {
    scenarios: {
      actions: <ScenariosPanelActions onNew={scenarioOps.resetStudio} />,
      body: (
        <ScenariosPanelBody
          scenarios={scenarios}
          filter={scenarioFilter}
          loadedId={loadedScenarioId}
          onFilter={setScenarioFilter}
          onLoad={scenarioOps.loadScenario}
          onDelete={scenarioOps.deleteScenario}
        />
      ),
    },
    models: {
      actions: (
        <ModelsPanelActions
          count={selection.visibleRows.length}
          addDisabled={lists.providers.length === 0}
          onAdd={openAddModel}
        />
      ),
      body: (
        <ModelsPanelBody
          rows={selection.visibleRows}
          selected={selection.selectedModels}
          search={selection.modelSearch}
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
      body: (
        <ProvidersPanelBody
          providers={lists.providers}
          kinds={lists.kinds}
          filter={providerFilter}
          onFilter={setProviderFilter}
          onEdit={providerDialog.open}
        />
      ),
    },
  };

  const { addVariant } = editor;
  const variantBar = useMemo(() => ({
    jobsStore: run.jobsStore,
    executingStore: run.executingStore,
    onSelect: editor.switchVariant,
    onAdd: () => addVariant(true),
    onAddBlank: () => addVariant(false),
    onDelete: editor.deleteVariant,
    onRename: editor.renameVariant,
  }), [run.jobsStore, run.executingStore, editor.switchVariant, addVariant, editor.deleteVariant,
    editor.renameVariant]);

  const editorRegion = (
    <VariantBarContext.Provider value={variantBar}>
      <PromptEditor editor={editor} parameters={parameters} labelOf={labelOf} onAssistant={assistantDialogs.open} />
    </VariantBarContext.Provider>
  );

  const falInputs = selection.falHints.hasFal ? (
    <FalInputsColumn
      hints={selection.falHints}
      slots={selection.slots}
      attachmentPaths={attachmentPaths}
      attachmentFiles={attachmentFiles}
      onChoose={attachments.chooseSlotFile}
      onClear={attachments.clearSlotFile}
    />
  ) : null;

  const response = (
    <StudioResponse
      jobsStore={run.jobsStore}
      labelOf={labelOf}
      onExpandCell={onExpandCell}
      onCopyCell={run.copyCell}
      onExport={openExport}
      onCompare={openCompare}
    />
  );

  const dialogs = (
    <>
      <OnFirstOpen open={providerDialog.visible}>
        {(mounted) => (
          <ProviderDialog
            visible={mounted && providerDialog.visible}
            form={providerDialog.form}
            kinds={lists.kinds}
            saving={providerDialog.saving}
            onKindChange={providerDialog.changeKind}
            onChange={providerDialog.change}
            onSave={providerDialog.save}
            onHide={providerDialog.hide}
          />
        )}
      </OnFirstOpen>
      <OnFirstOpen open={modelDialog.visible}>
        {(mounted) => (
          <SavedModelDialog
            visible={mounted && modelDialog.visible}
            editing={modelDialog.editing}
            form={modelDialog.form}
            providers={lists.providers}
            catalog={modelDialog.catalog}
            options={modelDialog.options}
            saving={modelDialog.saving}
            onProviderChange={modelDialog.changeProvider}
            onChange={modelDialog.change}
            onSave={modelDialog.save}
            onHide={modelDialog.hide}
          />
        )}
      </OnFirstOpen>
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
  );

  return (
    <StudioFrame
      loading={lists.providersLoading}
      loadingGeneration={lists.providersLoadGeneration}
      onLoadingShown={lists.loadingShown}
      onOpenSettings={onOpenSettings}
      overlays={
        <>
          {update.dialog}
          <AssistantOverlays dialogs={assistantDialogs} />
        </>
      }
      updatePill={update.pill}
      accountHeaderItems={<AccountHeaderItems actions={account} />}
      accountStatusItems={<AccountStatusItems />}
      scenarioActions={
        <ScenarioHeaderButtons onSave={scenarioOps.onSaveScenarioButton} onReset={scenarioOps.resetStudio} />
      }
      panels={panels}
      scenarioName={loadedScenarioName(scenarios, loadedScenarioId)}
      selectedModelCount={selection.selectedModels.length}
      runButton={runButton}
      editor={editorRegion}
      falSplit={selection.falHints.hasFal}
      falInputs={falInputs}
      response={response}
      dialogs={dialogs}
    />
  );
}
