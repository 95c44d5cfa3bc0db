import { useCallback, useMemo } from 'react';
import { placeholderValueMap, withPlaceholderValue } from '../prompt/placeholders.js';
import {
  addVariantOp, currentVariants, deleteVariantOp, renameVariantOp, switchVariantOp,
} from '../prompt/variants.js';
import { memoSelector, useStudioStore } from './studioStore.jsx';

// The variant list with the editor text in the active record, kept while the editor state is the same.
export const selectCurrentVariants = memoSelector(
  (s) => [s.editor.variants, s.editor.activeId, s.editor.prompt],
  currentVariants,
);

// The editor: prompt variants, the active variant, the editor text and the placeholder values.
// Gives actions only; components read the state they show through useStudio.
export default function useEditor({ isExecuting, onVariantDeleted }) {
  const store = useStudioStore();

  const setPrompt = useCallback((prompt) => store.set('editor', (e) => ({ ...e, prompt })), [store]);

  const apply = useCallback((op) => {
    const next = op(store.getState().editor);
    if (!next) return false;
    store.set('editor', next);
    return true;
  }, [store]);

  const addVariant = useCallback((duplicate) => {
    if (isExecuting()) return;
    apply((s) => addVariantOp(s, duplicate));
  }, [apply, isExecuting]);
  const switchVariant = useCallback((id) => apply((s) => switchVariantOp(s, id)), [apply]);
  const deleteVariant = useCallback((id) => {
    if (isExecuting()) return;
    if (apply((s) => deleteVariantOp(s, id))) onVariantDeleted(id);
  }, [apply, isExecuting, onVariantDeleted]);
  const renameVariant = useCallback((id, text) => apply((s) => renameVariantOp(s, id, text)), [apply]);

  // For a scenario load or the session restore: replaces the whole editor state at once.
  const replaceEditor = useCallback(({ variants, activeId, prompt }) => {
    store.set('editor', { variants, activeId, prompt });
  }, [store]);

  const setPlaceholderValue = useCallback((name, text) => {
    store.set('placeholderValues', (values) => withPlaceholderValue(values, name, text));
  }, [store]);

  // For a scenario load or the session restore: whatever object arrives is copied into a null-prototype map.
  const setPlaceholderValues = useCallback((next) => {
    store.set('placeholderValues', (values) => placeholderValueMap(typeof next === 'function' ? next(values) : next));
  }, [store]);

  return useMemo(() => ({
    setPrompt, addVariant, switchVariant, deleteVariant, renameVariant, replaceEditor,
    setPlaceholderValue, setPlaceholderValues,
  }), [setPrompt, addVariant, switchVariant, deleteVariant, renameVariant, replaceEditor, setPlaceholderValue,
    setPlaceholderValues]);
}
