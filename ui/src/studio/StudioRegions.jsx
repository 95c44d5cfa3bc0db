// The studio's regions that read their own slices of the studio state: the side panels, the request
// chrome, the editor and the fal.ai inputs. PromptStudio gives them the actions of its hooks.
import { memo, useCallback, useMemo } from 'react';
import { useStudio, useStudioStore } from '../shared/actionStore.jsx';
import { ScenariosPanelBody } from '../scenarios/ScenariosPanel.jsx';
import { loadedScenarioName } from '../scenarios/studioState.js';
import { ProvidersPanelBody } from '../providers/ProvidersPanel.jsx';
import FalInputsColumn from '../models/FalInputsColumn.jsx';
import { ModelsPanelActions, ModelsPanelBody } from '../models/ModelsPanel.jsx';
import PromptEditor, { VariantBarContext } from '../prompt/PromptEditor.jsx';
import RequestChrome from './frame/RequestChrome.jsx';
import { selectVisibleRows } from './useSelection.js';

export const StudioScenariosBody = memo(function StudioScenariosBody({ onLoad, onDelete }) {
  const store = useStudioStore();
  const scenarios = useStudio((s) => s.scenarios);
  const filter = useStudio((s) => s.scenarioFilter);
  const loadedId = useStudio((s) => s.loadedScenarioId);
  const onFilter = useCallback((text) => store.actions.scenarioFilterTyped(text), [store]);
  return (
    <ScenariosPanelBody
      scenarios={scenarios}
      filter={filter}
      loadedId={loadedId}
      onFilter={onFilter}
      onLoad={onLoad}
      onDelete={onDelete}
    />
  );
});

export const StudioModelsActions = memo(function StudioModelsActions({ addDisabled, onAdd }) {
  const count = useStudio((s) => selectVisibleRows(s).length);
  return <ModelsPanelActions count={count} addDisabled={addDisabled} onAdd={onAdd} />;
});

export const StudioModelsBody = memo(function StudioModelsBody({
  onSearch, executingStore, labelOf, onToggle, onEdit, onRemove, removing,
}) {
  const rows = useStudio(selectVisibleRows);
  const selected = useStudio((s) => s.selectedModels);
  const search = useStudio((s) => s.modelSearch);
  return (
    <ModelsPanelBody
      rows={rows}
      selected={selected}
      search={search}
      onSearch={onSearch}
      executingStore={executingStore}
      labelOf={labelOf}
      onToggle={onToggle}
      onEdit={onEdit}
      onRemove={onRemove}
      removing={removing}
    />
  );
});

export const StudioProvidersBody = memo(function StudioProvidersBody({ onEdit }) {
  const store = useStudioStore();
  const providers = useStudio((s) => s.providers);
  const kinds = useStudio((s) => s.kinds);
  const filter = useStudio((s) => s.providerFilter);
  const onFilter = useCallback((text) => store.actions.providerFilterTyped(text), [store]);
  return <ProvidersPanelBody providers={providers} kinds={kinds} filter={filter} onFilter={onFilter} onEdit={onEdit} />;
});

// The breadcrumb with the loaded scenario's name (or its id when the name is not in the list), the selection
// summary and the Run button.
export const StudioRequest = memo(function StudioRequest({ runButton }) {
  const scenarioName = useStudio((s) => loadedScenarioName(s.scenarios, s.loadedScenarioId));
  const selectedModelCount = useStudio((s) => s.selectedModels.length);
  return <RequestChrome scenarioName={scenarioName} selectedModelCount={selectedModelCount} runButton={runButton} />;
});

// The editor with its variant bar; `run` gives the stores the bar reads (statuses, the run lock).
export function StudioEditor({ editor, parameters, run, labelOf, onAssistant }) {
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
  return (
    <VariantBarContext.Provider value={variantBar}>
      <PromptEditor editor={editor} parameters={parameters} labelOf={labelOf} onAssistant={onAssistant} />
    </VariantBarContext.Provider>
  );
}

export function StudioFalInputs({ hints, slots, onChoose, onClear }) {
  const attachmentPaths = useStudio((s) => s.attachmentPaths);
  const attachmentFiles = useStudio((s) => s.attachmentFiles);
  return (
    <FalInputsColumn
      hints={hints}
      slots={slots}
      attachmentPaths={attachmentPaths}
      attachmentFiles={attachmentFiles}
      onChoose={onChoose}
      onClear={onClear}
    />
  );
}
