import { useCallback, useMemo } from 'react';
import {
  GROUP_WARNING, buildSavedModelMap, falHints as falHintsOf, mergeCapabilities, modelCapabilities,
  savedModelRows, selectedSavedModels, toggleSelection, uploadSlotsFor, visibleModelRows,
} from '../models/selection.js';
import { memoSelector, useStudio, useStudioStore } from '../shared/actionStore.jsx';
import { useToast } from '../shared/toast.jsx';

export const selectSavedModelMap = memoSelector((s) => [s.savedModels], buildSavedModelMap);
// The upload slots the selected models offer.
export const selectSlots = memoSelector(
  (s) => [s.selectedModels, selectSavedModelMap(s)],
  (selected, map) => uploadSlotsFor(mergeCapabilities(selectedSavedModels(selected, map).map(modelCapabilities))),
);

// Saved-model selection: the ticked keys, the search and the rows and fal.ai hints they give.
export default function useSelection() {
  const store = useStudioStore();
  const toast = useToast();
  const providers = useStudio((s) => s.providers);
  const savedModels = useStudio((s) => s.savedModels);
  const selectedModels = useStudio((s) => s.selectedModels);
  const modelSearch = useStudio((s) => s.modelSearch);
  const savedModelMap = useStudio(selectSavedModelMap);
  const slots = useStudio(selectSlots);

  const rows = useMemo(() => savedModelRows(savedModels, providers, modelSearch), [savedModels, providers, modelSearch]);
  const visibleRows = useMemo(
    () => visibleModelRows(rows, selectedModels, savedModelMap), [rows, selectedModels, savedModelMap]);
  const falHints = useMemo(
    () => falHintsOf(selectedModels, savedModelMap, providers), [selectedModels, savedModelMap, providers]);

  const setModelSearch = useCallback((text) => store.actions.modelSearchTyped(text), [store]);
  const setSelectedModels = useCallback((keys) => store.actions.modelsSelected(keys), [store]);

  const toggleModel = useCallback((key) => {
    const state = store.getState();
    const result = toggleSelection(state.selectedModels, key, selectSavedModelMap(state));
    if (result.refused) toast.show('warn', 'Models', GROUP_WARNING);
    store.actions.modelToggled({ key, selected: result.refused ? undefined : result.selected });
  }, [store, toast]);

  // A saved model's key changed (the selection and the active result follow it) or the model was removed.
  const replaceSelectedKey = useCallback((oldKey, newKey) => store.actions.savedModelKeyChanged({ oldKey, newKey }),
    [store]);
  const dropSelectedKey = useCallback((key) => store.actions.savedModelRemoved(key), [store]);

  return {
    selectedModels, setSelectedModels, modelSearch, setModelSearch, savedModelMap, rows, visibleRows, slots,
    falHints, toggleModel, replaceSelectedKey, dropSelectedKey,
  };
}
