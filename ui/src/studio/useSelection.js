import { useCallback } from 'react';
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

const selectRows = memoSelector((s) => [s.savedModels, s.providers, s.modelSearch], savedModelRows);
// The rows the models panel lists: the search's matches that the selection leaves selectable.
export const selectVisibleRows = memoSelector(
  (s) => [selectRows(s), s.selectedModels, selectSavedModelMap(s)],
  visibleModelRows,
);
export const selectFalHints = memoSelector((s) => [s.selectedModels, selectSavedModelMap(s), s.providers], falHintsOf);

const never = () => false;

// Saved-model selection: its actions, with the upload slots and fal.ai hints the screen lays out by (the models
// panel reads its rows itself). `isExecuting` tells whether a run is in flight: ticking is refused then.
export default function useSelection({ isExecuting = never } = {}) {
  const store = useStudioStore();
  const toast = useToast();
  const slots = useStudio(selectSlots);
  const falHints = useStudio(selectFalHints);

  const setModelSearch = useCallback((text) => store.actions.modelSearchTyped(text), [store]);
  const setSelectedModels = useCallback((keys) => store.actions.modelsSelected(keys), [store]);

  const toggleModel = useCallback((key) => {
    if (isExecuting()) return;
    const state = store.getState();
    const result = toggleSelection(state.selectedModels, key, selectSavedModelMap(state));
    if (result.refused) toast.show('warn', 'Models', GROUP_WARNING);
    store.actions.modelToggled({ key, selected: result.refused ? undefined : result.selected });
  }, [isExecuting, store, toast]);

  // A saved model's key changed (the selection and the active result follow it) or the model was removed.
  const replaceSelectedKey = useCallback((oldKey, newKey) => store.actions.savedModelKeyChanged({ oldKey, newKey }),
    [store]);
  const dropSelectedKey = useCallback((key) => store.actions.savedModelRemoved(key), [store]);

  return {
    setSelectedModels, setModelSearch, slots, falHints, toggleModel, replaceSelectedKey, dropSelectedKey,
  };
}
