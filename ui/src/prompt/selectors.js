// What the editor's state gives, worked out once per change of its inputs.
import { memoSelector } from '../shared/actionStore.jsx';
import { rulesInForce } from '../evaluation/evaluate.js';
import { currentVariants } from './variants.js';
import { parseModelParameters } from './parameters.js';

// The variant list with the editor text in the active record, kept while the editor state is the same.
export const selectCurrentVariants = memoSelector(
  (s) => [s.editor.variants, s.editor.activeId, s.editor.prompt],
  currentVariants,
);

export const selectParsedParameters = memoSelector((s) => [s.modelParameters], parseModelParameters);
export const selectRules = memoSelector((s) => [selectParsedParameters(s)], rulesInForce);
