import { useCallback, useMemo } from 'react';
import {
  applyReasoningEffort, applySeed, editParametersText, parseSeedText,
} from '../prompt/parameters.js';
import { useStudioStore } from '../shared/actionStore.jsx';
import { useToast } from '../shared/toast.jsx';

// The model-parameters text with its Seed and Reasoning effort controls (the store sets both controls from
// every new text). Gives actions only.
export default function useModelParameters() {
  const store = useStudioStore();
  const toast = useToast();

  const setModelParameters = useCallback((text) => store.actions.parametersTextEdited(text), [store]);
  const editModelParameters = useCallback((change) => {
    store.actions.parametersEdited(change);
  }, [store]);
  const setSeedText = useCallback((text) => store.actions.seedTyped(text), [store]);

  const commitSeed = useCallback(() => {
    const { seedText, modelParameters } = store.getState();
    const parsed = parseSeedText(seedText);
    if (parsed.error) {
      toast.show('error', 'Seed', parsed.error);
      return;
    }
    const text = editParametersText(modelParameters, (p) => applySeed(p, parsed));
    store.actions.seedCommitted(text);
  }, [store, toast]);

  const setReasoningEffort = useCallback((value) => {
    store.actions.effortChosen({ value: value || '', change: (p) => applyReasoningEffort(p, value || '') });
  }, [store]);

  const setComposer = useCallback((patch) => store.actions.composerEdited(patch), [store]);

  return useMemo(() => ({
    setModelParameters, editModelParameters, setSeedText, commitSeed, setReasoningEffort, setComposer,
  }), [setModelParameters, editModelParameters, setSeedText, commitSeed, setReasoningEffort, setComposer]);
}
