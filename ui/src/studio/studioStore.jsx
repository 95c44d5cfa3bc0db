// The studio's one state: every list, the editor, the model parameters, the selection, the attachments, the
// active result key, the scenarios and the export settings live in one store (the jobs in the run's store).
// Components subscribe to the slice they show (useStudio), so a key typed into the prompt re-renders the
// prompt field and what reads the prompt, never the grid or the lists.
import { createContext, useContext, useState, useSyncExternalStore } from 'react';
import { initialVariants } from '../prompt/variants.js';
import { placeholderValueMap, withPlaceholderNames } from '../prompt/placeholders.js';
import { parseModelParameters, reasoningEffortOf, seedFieldText } from '../prompt/parameters.js';
import { initialAccountState } from '../account/accountState.js';
import { initialAssistantState } from '../assistant/assistantState.js';
import { initialExportOptions } from '../compare/exportRuns.js';

export function initialStudioState() {
  return {
    // Lists of the studio (providers load with a generation, see useStudioLists).
    providers: [],
    kinds: [],
    savedModels: [],
    providerLoad: { generation: 0, running: 0, shown: -1 },
    // The editor: variants, the active id and the editor text change together.
    editor: { variants: initialVariants(), activeId: 'v1', prompt: '' },
    // A null-prototype map: placeholder names are the user's and may be "__proto__" or "constructor".
    placeholderValues: placeholderValueMap(null),
    // The model parameters text and the two controls set from it.
    modelParameters: '{}',
    seedText: seedFieldText(parseModelParameters('{}')),
    effortChoice: reasoningEffortOf(parseModelParameters('{}')),
    // Selection and media inputs.
    selectedModels: [],
    modelSearch: '',
    attachmentPaths: {},
    attachmentFiles: {},
    activeResultKey: '',
    providerFilter: '',
    composer: { name: '', type: 'contains', value: '' },
    // The signed-in account, and which assistant dialog or sign-in prompt shows.
    account: initialAccountState(),
    assistant: initialAssistantState(),
    // Scenarios: the list, the one loaded (or saved to) last, the save form and its dialog, the filter.
    scenarios: [],
    loadedScenarioId: null,
    saveForm: { name: '', description: '', tags: '' },
    saveDialogOpen: false,
    scenarioFilter: '',
    // Set once the stored recent session has been applied (or found absent): the autosave starts then.
    sessionRestored: false,
    // The run export: its dialog, format, the four options (kept while the studio lives) and the flag.
    exportOpen: false,
    exportFormat: 'json',
    exportOptions: initialExportOptions(),
    exporting: false,
  };
}

const resolve = (next, previous) => (typeof next === 'function' ? next(previous) : next);

// One action per field, and the rules that tie fields together: names found in the editor text get an empty
// value (vanished names keep theirs); every change of the parameters text sets Seed and Reasoning effort.
export function studioReducer(state, action) {
  switch (action.type) {
    case 'set': {
      const value = resolve(action.value, state[action.key]);
      if (Object.is(value, state[action.key])) return state;
      const next = { ...state, [action.key]: value };
      if (action.key === 'editor' && value.prompt !== state.editor.prompt) {
        next.placeholderValues = withPlaceholderNames(state.placeholderValues, value.prompt);
      }
      if (action.key === 'modelParameters') {
        const parsed = parseModelParameters(value);
        next.seedText = seedFieldText(parsed);
        next.effortChoice = reasoningEffortOf(parsed);
      }
      return next;
    }
    case 'reset':
      // A reset of the studio's work does not sign the user out.
      return { ...initialStudioState(), account: state.account };
    default:
      return state;
  }
}

export function createStudioStore(initial = initialStudioState()) {
  let state = initial;
  const listeners = new Set();
  const dispatch = (action) => {
    const next = studioReducer(state, action);
    if (next === state) return;
    state = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    getState: () => state,
    dispatch,
    // `set(key, value | (previous) => value)`: the form every hook uses.
    set: (key, value) => dispatch({ type: 'set', key, value }),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const StudioStoreContext = createContext(null);

export function StudioStoreProvider({ children }) {
  const [store] = useState(createStudioStore);
  return <StudioStoreContext.Provider value={store}>{children}</StudioStoreContext.Provider>;
}

export function useStudioStore() {
  return useContext(StudioStoreContext);
}

// A slice of the studio state; the component re-renders only when the slice changes (by identity).
export function useStudio(select) {
  const store = useContext(StudioStoreContext);
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}

// A value worked out from the state, kept while its inputs (by identity) stay the same.
export function memoSelector(inputs, compute) {
  let last = null;
  return (state) => {
    const args = inputs(state);
    if (last && args.length === last.args.length && args.every((a, i) => Object.is(a, last.args[i]))) return last.value;
    last = { args, value: compute(...args) };
    return last.value;
  };
}
