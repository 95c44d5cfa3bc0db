import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { placeholderValueMap, withPlaceholderNames, withPlaceholderValue } from '../prompt/placeholders.js';
import {
  applyReasoningEffort, applySeed, editParametersText, parseModelParameters, parseSeedText, reasoningEffortOf,
  seedFieldText,
} from '../prompt/parameters.js';
import {
  addVariantOp, currentVariants, deleteVariantOp, initialVariants, renameVariantOp, switchVariantOp,
} from '../prompt/variants.js';

// Prompt variants, placeholder values and the model-parameters text with its Seed and Reasoning effort controls.
export default function useVariants({ isExecuting, onVariantDeleted, toast }) {
  // Variants, the active id and the editor text change together, so they live in one state.
  const [editor, setEditor] = useState(() => ({ variants: initialVariants(), activeId: 'v1', prompt: '' }));
  // A null-prototype map: placeholder names are the user's and may be "__proto__" or "constructor".
  const [placeholderValues, setValueMap] = useState(() => placeholderValueMap(null));
  const [modelParameters, setModelParameters] = useState('{}');
  const [seedText, setSeedText] = useState('');
  const [effortChoice, setEffortChoice] = useState('');
  const editorRef = useRef(editor);
  editorRef.current = editor;

  const parsedParameters = useMemo(() => parseModelParameters(modelParameters), [modelParameters]);

  // Every change of the parameters text sets both controls from the parsed object.
  useEffect(() => {
    setSeedText(seedFieldText(parsedParameters));
    setEffortChoice(reasoningEffortOf(parsedParameters));
  }, [parsedParameters]);

  // Names found in the editor text get an empty value; vanished names keep theirs.
  useEffect(() => {
    setValueMap((values) => withPlaceholderNames(values, editor.prompt));
  }, [editor.prompt]);

  const setPrompt = useCallback((prompt) => setEditor((e) => ({ ...e, prompt })), []);

  const apply = useCallback((op) => {
    const next = op(editorRef.current);
    if (!next) return false;
    editorRef.current = next;
    setEditor(next);
    return true;
  }, []);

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

  const variants = useMemo(() => currentVariants(editor.variants, editor.activeId, editor.prompt),
    [editor.variants, editor.activeId, editor.prompt]);

  const setPlaceholderValue = useCallback((name, text) => {
    setValueMap((values) => withPlaceholderValue(values, name, text));
  }, []);

  // For a scenario load or the session restore: whatever object arrives is copied into a null-prototype map.
  const setPlaceholderValues = useCallback((next) => {
    setValueMap((values) => placeholderValueMap(typeof next === 'function' ? next(values) : next));
  }, []);

  const editModelParameters = useCallback((change) => {
    setModelParameters((text) => editParametersText(text, change));
  }, []);

  const commitSeed = useCallback(() => {
    const parsed = parseSeedText(seedText);
    if (parsed.error) {
      toast.show('error', 'Seed', parsed.error);
      return;
    }
    const text = editParametersText(modelParameters, (p) => applySeed(p, parsed));
    setModelParameters(text);
    setSeedText(seedFieldText(parseModelParameters(text)));
  }, [seedText, modelParameters, toast]);

  const setReasoningEffort = useCallback((value) => {
    setEffortChoice(value || '');
    editModelParameters((p) => applyReasoningEffort(p, value || ''));
  }, [editModelParameters]);

  // For a scenario load or the session restore: replaces the whole editor state at once.
  const replaceEditor = useCallback(({ variants: list, activeId, prompt }) => {
    const next = { variants: list, activeId, prompt };
    editorRef.current = next;
    setEditor(next);
  }, []);

  // One object whose identity changes only with its content, so the editor can skip renders during a run.
  return useMemo(() => ({
    prompt: editor.prompt, setPrompt, storedVariants: editor.variants, variants, activeVariantId: editor.activeId,
    addVariant, switchVariant, deleteVariant, renameVariant, replaceEditor,
    placeholderValues, setPlaceholderValues, setPlaceholderValue,
    modelParameters, setModelParameters, parsedParameters, editModelParameters,
    seedText, setSeedText, commitSeed, effortChoice, setReasoningEffort,
  }), [editor, setPrompt, variants, addVariant, switchVariant, deleteVariant, renameVariant, replaceEditor,
    placeholderValues, setPlaceholderValues, setPlaceholderValue, modelParameters, parsedParameters,
    editModelParameters, seedText, commitSeed, effortChoice, setReasoningEffort]);
}
