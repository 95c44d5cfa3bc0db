// The studio-state document of a scenario and the recent-session payload: how they are built from the
// studio, and how a stored one is checked field by field before it is applied.
import { joinModelKey } from '../models/modelKey.js';
import { selectionGroup } from '../models/selection.js';
import { currentVariants } from '../prompt/variants.js';
import { cutText } from '../shared/cutText.js';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';

// The first "::" splits a key; a key without one keeps it whole as the model id.
function splitKey(key) {
  const text = String(key);
  const at = text.indexOf('::');
  return at < 0 ? { providerType: '', modelId: text } : { providerType: text.slice(0, at), modelId: text.slice(at + 2) };
}

function hasPath(value) {
  if (Array.isArray(value)) return value.length > 0;
  return isText(value) && value.trim() !== '';
}

export function savedAttachmentPaths(paths) {
  const out = {};
  for (const [field, value] of Object.entries(paths || {})) if (hasPath(value)) out[field] = value;
  return out;
}

// The model-parameters text as JSON (an empty text counts as "{}"); throws when it does not parse.
export function parseParametersForSave(text) {
  const source = String(text ?? '');
  return JSON.parse(source.trim() === '' ? '{}' : source);
}

// The studio state, fields in the order they are written. `state` is the studio store's state.
export function buildStudioState(state, modelParameters, snapshot) {
  const { editor } = state;
  const doc = {
    selectedModels: state.selectedModels.map(splitKey),
    prompt: editor.prompt,
    promptParameters: { ...state.placeholderValues },
    modelParameters,
    modelSelectionState: { search: state.modelSearch },
    attachmentPaths: savedAttachmentPaths(state.attachmentPaths),
    promptVariants: currentVariants(editor.variants, editor.activeId, editor.prompt)
      .map(({ id, label, text }) => ({ id, label, text })),
    activeVariantId: editor.activeId,
  };
  if (snapshot) doc.lastRunSnapshot = snapshot;
  return doc;
}

export function emptyStudioState() {
  return {
    selectedModels: [], prompt: '', promptParameters: {}, modelParameters: {}, modelSelectionState: { search: '' },
    attachmentPaths: {},
  };
}

// The keys that name saved models, in order; with two or more, only those of the first one's group.
export function filterLoadedSelection(keys, savedModelMap) {
  const kept = keys.filter((key) => savedModelMap.has(key));
  if (kept.length <= 1) return kept;
  const group = selectionGroup(savedModelMap.get(kept[0]));
  return kept.filter((key, i) => i === 0 || selectionGroup(savedModelMap.get(key)) === group);
}

// Variants whose id, label and text are texts; the active one by id, else the first.
function validVariants(list, activeId) {
  const variants = (Array.isArray(list) ? list : [])
    .filter((v) => isObject(v) && isText(v.id) && isText(v.label) && isText(v.text))
    .map(({ id, label, text }) => ({ id, label, text }));
  if (variants.length === 0) return null;
  const active = variants.find((v) => isText(activeId) && v.id === activeId) || variants[0];
  return { variants, activeId: active.id, prompt: active.text };
}

/*
 * What loading a scenario record applies to the studio:
 * { selectedModels, editor, placeholderValues, modelParameters, modelSearch, attachmentPaths, snapshot, form }.
 */
export function scenarioLoadPlan(record, savedModelMap) {
  const state = isObject(record?.studio_state) ? record.studio_state : emptyStudioState();
  const keys = (Array.isArray(state.selectedModels) ? state.selectedModels : [])
    .filter(isObject)
    .map((m) => joinModelKey(m.providerType, m.modelId));
  const prompt = isText(state.prompt) ? state.prompt : '';
  const editor = validVariants(state.promptVariants, state.activeVariantId)
    || { variants: [{ id: 'v1', label: 'v1', text: prompt }], activeId: 'v1', prompt };
  const placeholderValues = {};
  if (isObject(state.promptParameters)) {
    for (const [name, value] of Object.entries(state.promptParameters)) {
      placeholderValues[name] = isText(value) ? value : JSON.stringify(value);
    }
  }
  const parameters = state.modelParameters === undefined || state.modelParameters === null ? {} : state.modelParameters;
  const search = isObject(state.modelSelectionState) && isText(state.modelSelectionState.search)
    ? state.modelSelectionState.search : '';
  const snapshot = isObject(state.lastRunSnapshot) && Array.isArray(state.lastRunSnapshot.runs)
    && state.lastRunSnapshot.runs.length > 0 ? state.lastRunSnapshot : null;
  return {
    selectedModels: filterLoadedSelection(keys, savedModelMap),
    editor,
    placeholderValues,
    modelParameters: JSON.stringify(parameters, null, 2),
    modelSearch: search,
    attachmentPaths: isObject(state.attachmentPaths) ? { ...state.attachmentPaths } : {},
    snapshot,
    form: {
      name: isText(record?.name) ? record.name : '',
      description: isText(record?.description) ? record.description : '',
      tags: Array.isArray(record?.tags) ? record.tags.join(', ') : '',
    },
  };
}

// A name taken from the prompt: its first 80 characters, trimmed first.
export function promptName(prompt) {
  return cutText(String(prompt ?? '').trim(), 80);
}

// The name a save gives: the form's, else (updating) the prompt's first 80 characters, else "Scenario <now>".
export function scenarioSaveName(formName, prompt, updating, now = new Date()) {
  const name = String(formName ?? '').trim();
  if (name !== '') return name;
  if (updating) return promptName(prompt);
  return `Scenario ${now.toLocaleString()}`;
}

export function parseTags(text) {
  return String(text ?? '').split(',').map((t) => t.trim()).filter((t) => t !== '');
}

export function saveButtonTitle(prompt, loaded) {
  if (String(prompt).trim() === '') return 'Enter a prompt before saving';
  return loaded ? 'Save changes to the loaded scenario' : 'Save as a new scenario';
}

export function filterScenarios(scenarios, filter) {
  const text = String(filter ?? '').trim().toLowerCase();
  if (text === '') return scenarios;
  return scenarios.filter((s) => String(s.name ?? '').toLowerCase().includes(text)
    || String(s.description ?? '').toLowerCase().includes(text));
}

// The loaded scenario's name for the breadcrumb and the hint: null when none is loaded or it left the list.
export function loadedScenarioName(scenarios, id) {
  if (!id) return null;
  const found = scenarios.find((s) => s.scenario_id === id);
  return found ? found.name : null;
}

// ---- the recent session ----

export function buildRecentSession(state) {
  const { editor } = state;
  return {
    prompt: editor.prompt,
    placeholderValues: { ...state.placeholderValues },
    modelParameters: state.modelParameters,
    selectedModels: [...state.selectedModels],
    modelSearch: state.modelSearch,
    promptVariants: currentVariants(editor.variants, editor.activeId, editor.prompt)
      .map(({ id, label, text }) => ({ id, label, text })),
    activeVariantId: editor.activeId,
  };
}

// The fields of a stored session that have the right type, as a patch of the studio state (null: none).
export function recentSessionPatch(payload, editor) {
  if (!isObject(payload)) return null;
  const patch = {};
  let next = { ...editor };
  if (isText(payload.prompt)) next.prompt = payload.prompt;
  if (isObject(payload.placeholderValues)) patch.placeholderValues = payload.placeholderValues;
  if (isText(payload.modelParameters)) patch.modelParameters = payload.modelParameters;
  if (Array.isArray(payload.selectedModels)) patch.selectedModels = payload.selectedModels.filter(isText);
  if (isText(payload.modelSearch)) patch.modelSearch = payload.modelSearch;
  const variants = validVariants(payload.promptVariants, payload.activeVariantId);
  if (variants) next = variants;
  patch.editor = next;
  return patch;
}
