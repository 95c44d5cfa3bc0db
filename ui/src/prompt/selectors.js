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
// The same list while the rules read the same, so a key typed into the parameters text elsewhere in the object
// leaves the evaluator list as it is.
let lastRules = { text: '[]', rules: [] };
const sameRules = (rules) => {
  const text = JSON.stringify(rules);
  if (text !== lastRules.text) lastRules = { text, rules };
  return lastRules.rules;
};
export const selectRules = memoSelector((s) => [selectParsedParameters(s)], (parsed) => sameRules(rulesInForce(parsed)));
