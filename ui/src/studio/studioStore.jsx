// The studio's one state: every list, the editor, the model parameters, the selection, the attachments, the
// active result key, the scenarios and the export settings live in one store (the jobs in the run's store).
// Every change is an action named after what happened (`runStarted`, `scenarioLoaded`, `promptEdited` …);
// components read their slices through useStudio (shared/actionStore.jsx).
import { useState } from 'react';
import { StudioStoreContext, actionReducer, assign, createActionStore, fieldActions } from '../shared/actionStore.jsx';
import { pruneFilesToSlots } from '../models/files.js';
import { replaceKey } from '../models/selection.js';
import { addVariantOp, deleteVariantOp, initialVariants, renameVariantOp, switchVariantOp } from '../prompt/variants.js';
import { placeholderValueMap, withPlaceholderNames, withPlaceholderValue } from '../prompt/placeholders.js';
import { editParametersText, parseModelParameters, reasoningEffortOf, seedFieldText } from '../prompt/parameters.js';
import { accountActions, initialAccountState } from '../account/accountState.js';
import { assistantActions, initialAssistantState } from '../assistant/assistantState.js';
import { initialExportOptions } from '../compare/exportRuns.js';
import { promptName } from '../scenarios/studioState.js';

const EMPTY_FORM = { name: '', description: '', tags: '' };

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
    saveForm: { ...EMPTY_FORM },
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

// The rules that tie fields together: names found in a new editor text get an empty value (vanished names
// keep theirs); every new parameters text sets Seed and Reasoning effort.
function withEditor(state, editor) {
  if (Object.is(editor, state.editor)) return state;
  const next = { ...state, editor };
  if (editor.prompt !== state.editor.prompt) next.placeholderValues = withPlaceholderNames(state.placeholderValues, editor.prompt);
  return next;
}

function withParametersText(state, text) {
  if (Object.is(text, state.modelParameters)) return state;
  const parsed = parseModelParameters(text);
  return { ...state, modelParameters: text, seedText: seedFieldText(parsed), effortChoice: reasoningEffortOf(parsed) };
}

const withVariantOp = (state, op) => {
  const editor = op(state.editor);
  return editor ? withEditor(state, editor) : state;
};

// The stored recent session's patch: the editor, and what it holds of the models, values, parameters text, search.
function withSessionPatch(state, { selectedModels, editor, placeholderValues, modelParameters, modelSearch }) {
  let next = state;
  if (selectedModels) next = assign(next, { selectedModels });
  next = withEditor(next, editor);
  if (placeholderValues) next = assign(next, { placeholderValues: placeholderValueMap(placeholderValues) });
  if (modelParameters !== undefined) next = withParametersText(next, modelParameters);
  if (modelSearch !== undefined) next = assign(next, { modelSearch });
  return next;
}

// Every action: `(state, payload) => state`.
export const studioActions = {
  // ---- lists ----
  providersLoadStarted: (s) => assign(s, {
    providerLoad: { ...s.providerLoad, generation: s.providerLoad.generation + 1, running: s.providerLoad.running + 1 },
  }),
  providersLoaded: (s, list) => assign(s, { providers: list }),
  providersLoadEnded: (s) => assign(s, { providerLoad: { ...s.providerLoad, running: s.providerLoad.running - 1 } }),
  // The loading screen of `generation` is in the page.
  loadingScreenShown: (s, generation) => (generation > s.providerLoad.shown
    ? assign(s, { providerLoad: { ...s.providerLoad, shown: generation } }) : s),
  savedModelsLoaded: (s, list) => assign(s, { savedModels: list }),
  providerKindsLoaded: (s, list) => assign(s, { kinds: list }),
  providerFilterTyped: (s, text) => assign(s, { providerFilter: text }),

  // ---- the editor ----
  promptEdited: (s, prompt) => withEditor(s, { ...s.editor, prompt }),
  variantAdded: (s, duplicate) => withVariantOp(s, (e) => addVariantOp(e, duplicate)),
  variantSwitched: (s, id) => withVariantOp(s, (e) => switchVariantOp(e, id)),
  variantDeleted: (s, id) => withVariantOp(s, (e) => deleteVariantOp(e, id)),
  variantRenamed: (s, { id, text }) => withVariantOp(s, (e) => renameVariantOp(e, id, text)),
  placeholderValueTyped: (s, { name, text }) => assign(s, {
    placeholderValues: withPlaceholderValue(s.placeholderValues, name, text),
  }),

  // ---- model parameters ----
  parametersTextEdited: (s, text) => withParametersText(s, text),
  parametersEdited: (s, change) => withParametersText(s, editParametersText(s.modelParameters, change)),
  seedTyped: (s, text) => assign(s, { seedText: text }),
  // The parameters text with the committed seed, and the field written the way the text holds it.
  seedCommitted: (s, text) => assign(withParametersText(s, text), { seedText: seedFieldText(parseModelParameters(text)) }),
  effortChosen: (s, { value, change }) => {
    const chosen = assign(s, { effortChoice: value });
    return withParametersText(chosen, editParametersText(chosen.modelParameters, change));
  },
  composerEdited: (s, patch) => assign(s, { composer: { ...s.composer, ...patch } }),

  // ---- selection and media inputs ----
  modelSearchTyped: (s, text) => assign(s, { modelSearch: text }),
  modelsSelected: (s, keys) => assign(s, { selectedModels: keys }),
  // `selected` is absent when the tick was refused; the first ticked model becomes the active result.
  modelToggled: (s, { key, selected }) => assign(s, {
    selectedModels: selected ?? s.selectedModels,
    activeResultKey: s.activeResultKey || key,
  }),
  savedModelKeyChanged: (s, { oldKey, newKey }) => assign(s, {
    selectedModels: replaceKey(s.selectedModels, oldKey, newKey),
    activeResultKey: s.activeResultKey === oldKey ? newKey : s.activeResultKey,
  }),
  savedModelRemoved: (s, key) => assign(s, { selectedModels: s.selectedModels.filter((k) => k !== key) }),
  // Files of slots that went away leave memory; their paths stay for when the slot comes back.
  slotsChanged: (s, slots) => assign(s, { attachmentFiles: pruneFilesToSlots(s.attachmentFiles, slots) }),
  // The earlier choice's files must not outlive a new choice that fails to read.
  slotFileChosen: (s, { field, picked }) => assign(s, {
    attachmentPaths: { ...s.attachmentPaths, [field]: picked },
    attachmentFiles: { ...s.attachmentFiles, [field]: null },
  }),
  slotFileCleared: (s, field) => {
    const { [field]: _, ...paths } = s.attachmentPaths;
    return assign(s, { attachmentPaths: paths, attachmentFiles: { ...s.attachmentFiles, [field]: null } });
  },
  slotFileRead: (s, { field, file }) => assign(s, { attachmentFiles: { ...s.attachmentFiles, [field]: file } }),
  slotFilesRestored: (s, files) => assign(s, { attachmentFiles: files }),

  // ---- the run's results ----
  resultActivated: (s, key) => assign(s, { activeResultKey: key }),
  runStarted: (s, firstKey) => assign(s, { activeResultKey: s.activeResultKey || firstKey }),

  // ---- scenarios and the recent session ----
  scenariosLoaded: (s, list) => assign(s, { scenarios: list }),
  scenarioFilterTyped: (s, text) => assign(s, { scenarioFilter: text }),
  saveDialogOpened: (s) => assign(s, {
    saveForm: { ...s.saveForm, name: s.saveForm.name.trim() || promptName(s.editor.prompt) },
    saveDialogOpen: true,
  }),
  saveFormEdited: (s, patch) => assign(s, { saveForm: { ...s.saveForm, ...patch } }),
  saveDialogClosed: (s) => assign(s, { saveDialogOpen: false }),
  scenarioSaved: (s, { id, name }) => assign(s, {
    loadedScenarioId: id, saveForm: { ...s.saveForm, name }, saveDialogOpen: false,
  }),
  scenarioLoaded: (s, { plan, id }) => {
    const next = withParametersText(withEditor(assign(s, { selectedModels: plan.selectedModels }), plan.editor),
      plan.modelParameters);
    return assign(next, {
      placeholderValues: placeholderValueMap(plan.placeholderValues),
      modelSearch: plan.modelSearch,
      attachmentPaths: plan.attachmentPaths,
      attachmentFiles: {},
      activeResultKey: '',
      loadedScenarioId: id,
      saveForm: plan.form,
    });
  },
  scenarioDeleted: (s, id) => (s.loadedScenarioId === id ? assign(s, { loadedScenarioId: null }) : s),
  // New (the header's Reset and the scenarios panel): the work goes, the lists, the account and the export
  // options stay.
  studioCleared: (s) => assign(withParametersText(withEditor(assign(s, { selectedModels: [] }), { ...s.editor, prompt: '' }),
    '{}'), {
    placeholderValues: placeholderValueMap(null),
    attachmentFiles: {},
    attachmentPaths: {},
    activeResultKey: '',
    modelSearch: '',
    loadedScenarioId: null,
    saveForm: EMPTY_FORM,
    saveDialogOpen: false,
    exportOpen: false,
  }),
  // The stored recent session, applied (`patch`) or found absent (null): the autosave may start.
  sessionRestored: (s, patch) => assign(patch ? withSessionPatch(s, patch) : s, { sessionRestored: true }),
  // A reset of the studio's work does not sign the user out.
  studioReset: (s) => ({ ...initialStudioState(), account: s.account }),

  // ---- the run export ----
  exportOpened: (s) => assign(s, { exportOpen: true }),
  exportClosed: (s) => assign(s, { exportOpen: false }),
  exportFormatChosen: (s, format) => assign(s, { exportFormat: format }),
  exportOptionSet: (s, { key, value }) => assign(s, { exportOptions: { ...s.exportOptions, [key]: value } }),
  exportStarted: (s) => assign(s, { exporting: true }),
  exportEnded: (s) => assign(s, { exporting: false }),

  ...fieldActions('account', accountActions),
  ...fieldActions('assistant', assistantActions),
};

export const studioReducer = actionReducer(studioActions);

export function createStudioStore(initial = initialStudioState()) {
  return createActionStore(studioActions, initial);
}

export function StudioStoreProvider({ children }) {
  const [store] = useState(createStudioStore);
  return <StudioStoreContext.Provider value={store}>{children}</StudioStoreContext.Provider>;
}
