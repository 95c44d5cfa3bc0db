import { useCallback, useMemo, useRef, useState } from 'react';
import StudioFrame, { studioStyles, useStudioToast } from './StudioFrame.jsx';
import useStudioLists from './useStudioLists.js';
import useProviderDialog from './useProviderDialog.js';
import useSavedModelDialog from './useSavedModelDialog.js';
import useSelection from './useSelection.js';
import useVariants from './useVariants.js';
import useRun from './useRun.js';
import { modelKeyLabel } from '../models/modelKey.js';
import { ModelsPanelActions, ModelsPanelBody } from '../models/ModelsPanel.jsx';
import FalInputsColumn from '../models/FalInputsColumn.jsx';
import { ProvidersPanelActions, ProvidersPanelBody } from '../providers/ProvidersPanel.jsx';
import ProviderDialog from '../providers/ProviderDialog.jsx';
import SavedModelDialog from '../providers/SavedModelDialog.jsx';
import PromptEditor, { VariantBarContext } from '../prompt/PromptEditor.jsx';
import { isBlank } from '../prompt/variants.js';
import { rulesInForce } from '../evaluation/evaluate.js';
import RunButton from '../run/RunButton.jsx';
import ResponsePanel from '../run/ResponsePanel.jsx';
import CellResultDialog from '../run/CellResultDialog.jsx';
import { countRunnableVariants } from '../run/runPlan.js';

// The Prompt Studio screen: owns the studio state and fills the frame's regions.
export default function PromptStudio({ onOpenSettings, updateInfo, onUpdateResolved }) {
  void updateInfo;
  void onUpdateResolved;
  const toast = useStudioToast();
  const lists = useStudioLists(toast);
  const [activeResultKey, setActiveResultKey] = useState('');
  const [providerFilter, setProviderFilter] = useState('');
  const [composer, setComposer] = useState({ name: '', type: 'contains', value: '' });

  const studioRef = useRef(null);
  const getStudio = useCallback(() => studioRef.current, []);
  const run = useRun({ getStudio, activeResultKey, setActiveResultKey, toast });

  const selection = useSelection({
    providers: lists.providers, savedModels: lists.savedModels, setActiveResultKey, toast,
  });
  const editor = useVariants({ isExecuting: run.isExecuting, onVariantDeleted: run.removeJobsOfVariant, toast });

  const providerDialog = useProviderDialog({ kinds: lists.kinds, loadProviders: lists.loadProviders, toast });
  const onKeyChanged = useCallback((oldKey, newKey) => {
    selection.replaceSelectedKey(oldKey, newKey);
    setActiveResultKey((active) => (active === oldKey ? newKey : active));
  }, [selection.replaceSelectedKey]);
  const modelDialog = useSavedModelDialog({
    providers: lists.providers,
    savedModels: lists.savedModels,
    loadSavedModels: lists.loadSavedModels,
    onKeyChanged,
    onKeyRemoved: selection.dropSelectedKey,
    toast,
  });

  studioRef.current = {
    selectedModels: selection.selectedModels,
    variants: editor.variants,
    placeholderValues: editor.placeholderValues,
    modelParameters: editor.modelParameters,
    slots: selection.slots,
    attachmentPaths: selection.attachmentPaths,
    ensureSlotFiles: selection.ensureSlotFiles,
    providers: lists.providers,
  };

  const labelOf = useCallback((key) => modelKeyLabel(key, lists.providers), [lists.providers]);
  const rules = useMemo(() => rulesInForce(editor.parsedParameters), [editor.parsedParameters]);
  const onComposerChange = useCallback((patch) => setComposer((c) => ({ ...c, ...patch })), []);
  const { setExpandedCell } = run;
  const onExpandCell = useCallback((variantId, modelKey) => setExpandedCell({ variantId, modelKey }), [setExpandedCell]);

  const closeCell = useCallback(() => setExpandedCell(null), [setExpandedCell]);
  const openAddModel = useCallback(() => modelDialog.open(), [modelDialog.open]);
  const openAddProvider = useCallback(() => providerDialog.open(), [providerDialog.open]);

  const runnable = countRunnableVariants(editor.variants);
  const runButton = (
    <RunButton
      className={studioStyles.sendBtn}
      executingStore={run.executingStore}
      variantCount={runnable}
      modelCount={selection.selectedModels.length}
      promptBlank={isBlank(editor.prompt)}
      onRun={run.startRun}
    />
  );

  const panels = {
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
    variants: editor.variants,
    activeVariantId: editor.activeVariantId,
    jobsStore: run.jobsStore,
    executingStore: run.executingStore,
    onSelect: editor.switchVariant,
    onAdd: () => addVariant(true),
    onAddBlank: () => addVariant(false),
    onDelete: editor.deleteVariant,
    onRename: editor.renameVariant,
  }), [editor.variants, editor.activeVariantId, run.jobsStore, run.executingStore, editor.switchVariant, addVariant,
    editor.deleteVariant, editor.renameVariant]);

  const editorRegion = (
    <VariantBarContext.Provider value={variantBar}>
      <PromptEditor
      editor={editor}
      selectedModels={selection.selectedModels}
      labelOf={labelOf}
      rules={rules}
      composer={composer}
      onComposerChange={onComposerChange}
      toast={toast}
      />
    </VariantBarContext.Provider>
  );

  const falInputs = selection.falHints.hasFal ? (
    <FalInputsColumn
      hints={selection.falHints}
      slots={selection.slots}
      attachmentPaths={selection.attachmentPaths}
      attachmentFiles={selection.attachmentFiles}
      onChoose={selection.chooseSlotFile}
      onClear={selection.clearSlotFile}
    />
  ) : null;

  const response = (
    <ResponsePanel
      variants={editor.variants}
      modelKeys={selection.selectedModels}
      jobsStore={run.jobsStore}
      modelLabel={labelOf}
      activeResultKey={activeResultKey}
      onActivate={setActiveResultKey}
      scenarioHint={null}
      onExpandCell={onExpandCell}
      onCopyCell={run.copyCell}
    />
  );

  const dialogs = (
    <>
      <ProviderDialog
        visible={providerDialog.visible}
        form={providerDialog.form}
        kinds={lists.kinds}
        saving={providerDialog.saving}
        onKindChange={providerDialog.changeKind}
        onChange={providerDialog.change}
        onSave={providerDialog.save}
        onHide={providerDialog.hide}
      />
      <SavedModelDialog
        visible={modelDialog.visible}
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
      <CellResultDialog
        cell={run.expandedCell}
        variants={editor.variants}
        jobsStore={run.jobsStore}
        modelLabel={labelOf}
        onClose={closeCell}
      />
    </>
  );

  return (
    <StudioFrame
      loading={lists.providersLoading}
      loadingGeneration={lists.providersLoadGeneration}
      onLoadingShown={lists.loadingShown}
      toast={toast}
      onOpenSettings={onOpenSettings}
      saveScenario={{ onClick: () => {}, disabled: true, title: 'Enter a prompt before saving' }}
      reset={{ onClick: () => {}, disabled: true }}
      panels={panels}
      scenarioName={null}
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
