import { useCallback, useMemo } from 'react';
import { useStudioStore } from '../shared/actionStore.jsx';

// The editor: prompt variants, the active variant, the editor text and the placeholder values.
// Gives actions only; components read the state they show through useStudio.
export default function useEditor({ isExecuting, onVariantDeleted }) {
  const store = useStudioStore();

  const setPrompt = useCallback((prompt) => store.actions.promptEdited(prompt), [store]);

  const addVariant = useCallback((duplicate) => {
    if (isExecuting()) return;
    store.actions.variantAdded(duplicate);
  }, [isExecuting, store]);
  const switchVariant = useCallback((id) => store.actions.variantSwitched(id), [store]);
  const deleteVariant = useCallback((id) => {
    if (isExecuting()) return;
    // A refused delete (the last variant) leaves the editor as it was.
    const before = store.getState().editor;
    store.actions.variantDeleted(id);
    if (store.getState().editor !== before) onVariantDeleted(id);
  }, [isExecuting, onVariantDeleted, store]);
  const renameVariant = useCallback((id, text) => store.actions.variantRenamed({ id, text }), [store]);

  const setPlaceholderValue = useCallback((name, text) => store.actions.placeholderValueTyped({ name, text }), [store]);

  return useMemo(() => ({
    setPrompt, addVariant, switchVariant, deleteVariant, renameVariant, setPlaceholderValue,
  }), [setPrompt, addVariant, switchVariant, deleteVariant, renameVariant, setPlaceholderValue]);
}
