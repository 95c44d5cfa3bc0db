import { useCallback, useMemo } from 'react';
import {
  GROUP_WARNING, buildSavedModelMap, falHints as falHintsOf, mergeCapabilities, modelCapabilities, replaceKey,
  savedModelRows, selectedSavedModels, toggleSelection, uploadSlotsFor, visibleModelRows,
} from '../models/selection.js';
import { memoSelector, useStudio, useStudioStore } from './studioStore.jsx';
import { useToast } from './toast.jsx';

export const selectSavedModelMap = memoSelector((s) => [s.savedModels], buildSavedModelMap);
// The upload slots the selected models offer.
export const selectSlots = memoSelector(
  (s) => [s.selectedModels, selectSavedModelMap(s)],
  (selected, map) => uploadSlotsFor(mergeCapabilities(selectedSavedModels(selected, map).map(modelCapabilities))),
);

const never = () => false;

// Saved-model selection: the ticked keys, the search and the rows and fal.ai hints they give.
// `isExecuting` tells whether a run is in flight: ticking is refused then.
export default function useSelection({ isExecuting = never } = {}) {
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

  const setModelSearch = useCallback((text) => store.set('modelSearch', text), [store]);
  const setSelectedModels = useCallback((keys) => store.set('selectedModels', keys), [store]);

  const toggleModel = useCallback((key) => {
    if (isExecuting()) return;
    const state = store.getState();
    const result = toggleSelection(state.selectedModels, key, selectSavedModelMap(state));
    if (result.refused) toast.show('warn', 'Models', GROUP_WARNING);
    else store.set('selectedModels', result.selected);
    store.set('activeResultKey', (active) => (active ? active : key));
  }, [isExecuting, store, toast]);

  const replaceSelectedKey = useCallback((oldKey, newKey) => {
    store.set('selectedModels', (current) => replaceKey(current, oldKey, newKey));
  }, [store]);
  const dropSelectedKey = useCallback((key) => {
    store.set('selectedModels', (current) => current.filter((k) => k !== key));
  }, [store]);

  return {
    selectedModels, setSelectedModels, modelSearch, setModelSearch, savedModelMap, rows, visibleRows, slots,
    falHints, toggleModel, replaceSelectedKey, dropSelectedKey,
  };
}
