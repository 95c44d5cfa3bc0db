import { memo, useCallback } from 'react';
import { useStudio, useStudioStore } from '../shared/actionStore.jsx';
import ResponsePanel from '../run/ResponsePanel.jsx';
import { RowHead } from '../run/VariantModelMatrix.jsx';
import { loadedScenarioName } from '../scenarios/studioState.js';
import { CellResultDialog } from './lazyDialogs.js';
import OnFirstOpen from './OnFirstOpen.jsx';

// A grid row's header with the variant's current text: the editor text for the active variant.
function LiveRowHead({ variant }) {
  const text = useStudio((s) => (s.editor.activeId === variant.id ? s.editor.prompt : variant.text));
  return <RowHead variant={variant} text={text} />;
}

// The response panel reads its slices of the studio state itself. The grid gets the variant list as stored,
// which typing does not change; only the active row's header follows the editor text.
export const StudioResponse = memo(function StudioResponse({
  jobsStore, labelOf, onExpandCell, onCopyCell, onExport, onCompare,
}) {
  const store = useStudioStore();
  const variants = useStudio((s) => s.editor.variants);
  const modelKeys = useStudio((s) => s.selectedModels);
  const activeResultKey = useStudio((s) => s.activeResultKey);
  // "Scenario: " and the loaded scenario's name, or its id when the name is not in the list.
  const scenarioHint = useStudio((s) => (s.loadedScenarioId
    ? loadedScenarioName(s.scenarios, s.loadedScenarioId) ?? s.loadedScenarioId : null));
  const onActivate = useCallback((key) => store.actions.resultActivated(key), [store]);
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

// The expanded cell of the grid, mounted on its first open.
export const StudioCellDialog = memo(function StudioCellDialog({ cell, jobsStore, labelOf, onClose }) {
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
