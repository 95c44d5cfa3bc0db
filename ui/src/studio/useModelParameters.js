import { useCallback, useMemo } from 'react';
import {
  applyReasoningEffort, applySeed, editParametersText, parseModelParameters, parseSeedText, seedFieldText,
} from '../prompt/parameters.js';
import { rulesInForce } from '../evaluation/evaluate.js';
import { memoSelector, useStudioStore } from './studioStore.jsx';
import { useToast } from '../shared/toast.jsx';

export const selectParsedParameters = memoSelector((s) => [s.modelParameters], parseModelParameters);
export const selectRules = memoSelector((s) => [selectParsedParameters(s)], rulesInForce);

// The model-parameters text with its Seed and Reasoning effort controls (the store sets both controls from
// every new text). Gives actions only.
export default function useModelParameters() {
  const store = useStudioStore();
  const toast = useToast();

  const setModelParameters = useCallback((text) => store.set('modelParameters', text), [store]);
  const editModelParameters = useCallback((change) => {
    store.set('modelParameters', (text) => editParametersText(text, change));
  }, [store]);
  const setSeedText = useCallback((text) => store.set('seedText', text), [store]);

  const commitSeed = useCallback(() => {
    const { seedText, modelParameters } = store.getState();
    const parsed = parseSeedText(seedText);
    if (parsed.error) {
      toast.show('error', 'Seed', parsed.error);
      return;
    }
    const text = editParametersText(modelParameters, (p) => applySeed(p, parsed));
    store.set('modelParameters', text);
    store.set('seedText', seedFieldText(parseModelParameters(text)));
  }, [store, toast]);

  const setReasoningEffort = useCallback((value) => {
    store.set('effortChoice', value || '');
    editModelParameters((p) => applyReasoningEffort(p, value || ''));
  }, [store, editModelParameters]);

  const setComposer = useCallback((patch) => store.set('composer', (c) => ({ ...c, ...patch })), [store]);

  return useMemo(() => ({
    setModelParameters, editModelParameters, setSeedText, commitSeed, setReasoningEffort, setComposer,
  }), [setModelParameters, editModelParameters, setSeedText, commitSeed, setReasoningEffort, setComposer]);
}
