import { useCallback } from 'react';
import { errorText } from '../bridge/index.js';
import { cutCellsNotice } from '../compare/cellLimit.js';
import { exportedToast } from '../compare/exportRuns.js';
import { loadedScenarioName } from '../scenarios/studioState.js';
import { afterNextFrame } from '../shared/afterNextFrame.js';
import { useStudioStore } from '../shared/actionStore.jsx';
import { useToast } from '../shared/toast.jsx';

// The file maker and SheetJS behind it load on the first export.
const loadExportFile = () => import('../compare/exportFile.js');

// The export context from the studio state at the moment of the export.
export function exportContextOf(state, now = new Date()) {
  return {
    scenarioId: state.loadedScenarioId,
    scenarioName: loadedScenarioName(state.scenarios, state.loadedScenarioId),
    prompt: state.editor.prompt,
    placeholderValues: state.placeholderValues,
    modelParameters: state.modelParameters,
    providers: state.providers,
    now,
  };
}

const nextFrame = () => new Promise((resolve) => { afterNextFrame(resolve); });

// `exportRuns`: the dialog's format and options over the run's jobs, handed to the web view as a download.
// The download starts in a task of its own; the dialog closes and the toast shows after the next frame, so
// the web view takes the file without waiting for them to be drawn over the grid.
export default function useExport(jobsStore) {
  const store = useStudioStore();
  const toast = useToast();
  return useCallback(async () => {
    const jobs = jobsStore.get();
    if (jobs.length === 0) {
      toast.show('warn', 'Export', 'No runs available to export.');
      return;
    }
    const state = store.getState();
    if (state.exporting) return;
    store.actions.exportStarted();
    try {
      const { makeExportFile, downloadBlob } = await loadExportFile();
      const { name, blob, cuts } = await makeExportFile(jobs, state.exportFormat, state.exportOptions, exportContextOf(state));
      downloadBlob(blob, name);
      await nextFrame();
      store.actions.exportClosed();
      toast.show('success', 'Export', exportedToast(jobs.length, state.exportFormat));
      if (cuts && cuts.length > 0) toast.show('warn', 'Export', cutCellsNotice(cuts, jobs.length));
    } catch (error) {
      toast.show('error', 'Export', errorText(error));
    } finally {
      store.actions.exportEnded();
    }
  }, [jobsStore, store, toast]);
}
