import { describe, expect, test } from 'vitest';
import { initialStudioState } from '../studio/studioStore.jsx';
import { buildSavedModelMap } from '../models/selection.js';
import { placeholderValueMap } from '../prompt/placeholders.js';
import {
  buildRecentSession, buildStudioState, filterLoadedSelection, filterScenarios, parseParametersForSave, parseTags,
  recentSessionPatch, saveButtonTitle, scenarioLoadPlan, scenarioSaveName,
} from './studioState.js';

const P = '3f1c2a9e-8b7d-4c6e-9a21-5d4f3b2e1a0c';
const saved = [
  { id: '1', providerId: P, modelId: 'gpt-4o', modality: 'text' },
  { id: '2', providerId: P, modelId: 'mini', modality: 'text' },
  { id: '3', providerId: P, modelId: 'flux', modality: 'image', referenceImage: false },
];
const map = buildSavedModelMap(saved);

function studio(patch = {}) {
  return {
    ...initialStudioState(),
    selectedModels: [`${P}::gpt-4o`, `${P}::a::b`],
    editor: { variants: [{ id: 'v1', label: 'v1', text: 'old' }, { id: 'v2', label: 'B', text: 'two' }], activeId: 'v1', prompt: 'Hi {{who}}' },
    placeholderValues: placeholderValueMap({ who: 'Ann', gone: 'kept' }),
    modelSearch: 'gp',
    attachmentPaths: { image: '/x/a.png', images: [], startImage: '  ', file: ['/x/f.pdf'] },
    ...patch,
  };
}

describe('buildStudioState', () => {
  test('every field in its order, the active variant holding the editor text', () => {
    const doc = buildStudioState(studio(), { temperature: 0.2 }, { savedAt: 's', runs: [] });
    expect(Object.keys(doc)).toEqual(['selectedModels', 'prompt', 'promptParameters', 'modelParameters',
      'modelSelectionState', 'attachmentPaths', 'promptVariants', 'activeVariantId', 'lastRunSnapshot']);
    expect(doc).toEqual({
      selectedModels: [{ providerType: P, modelId: 'gpt-4o' }, { providerType: P, modelId: 'a::b' }],
      prompt: 'Hi {{who}}',
      promptParameters: { who: 'Ann', gone: 'kept' },
      modelParameters: { temperature: 0.2 },
      modelSelectionState: { search: 'gp' },
      attachmentPaths: { image: '/x/a.png', file: ['/x/f.pdf'] },
      promptVariants: [{ id: 'v1', label: 'v1', text: 'Hi {{who}}' }, { id: 'v2', label: 'B', text: 'two' }],
      activeVariantId: 'v1',
      lastRunSnapshot: { savedAt: 's', runs: [] },
    });
    expect('lastRunSnapshot' in buildStudioState(studio(), {}, null)).toBe(false);
  });

  test.each([['', {}], ['  ', {}], ['{"a":1}', { a: 1 }], ['[1]', [1]]])('parameters %j parse to %j', (text, value) => {
    expect(parseParametersForSave(text)).toEqual(value);
  });
  test('parameters that are not JSON throw', () => {
    expect(() => parseParametersForSave('{oops')).toThrow();
  });
});

describe('scenarioLoadPlan', () => {
  const record = (studioState, extra = {}) => ({ scenario_id: 'S', name: 'N', description: null, tags: null, studio_state: studioState, ...extra });

  test.each([
    ['removed saved models are dropped, other groups than the first kept key too',
      { selectedModels: [{ providerType: P, modelId: 'gone' }, { providerType: P, modelId: 'gpt-4o' },
        { providerType: P, modelId: 'flux' }, { providerType: P, modelId: 'mini' }] },
      (plan) => expect(plan.selectedModels).toEqual([`${P}::gpt-4o`, `${P}::mini`])],
    ['no valid variants: one variant v1 holding the prompt',
      { prompt: 'P!', promptVariants: [{ id: 1, label: 'x', text: 'y' }], activeVariantId: 'zz' },
      (plan) => expect(plan.editor).toEqual({ variants: [{ id: 'v1', label: 'v1', text: 'P!' }], activeId: 'v1', prompt: 'P!' })],
    ['valid variants: the active one by id gives the prompt',
      { prompt: 'ignored', promptVariants: [{ id: 'a', label: 'A', text: 'one' }, { id: 'b', label: 'B', text: 'two' }, null], activeVariantId: 'b' },
      (plan) => expect(plan.editor).toEqual({ variants: [{ id: 'a', label: 'A', text: 'one' }, { id: 'b', label: 'B', text: 'two' }], activeId: 'b', prompt: 'two' })],
    ['an unknown active id falls back to the first variant',
      { promptVariants: [{ id: 'a', label: 'A', text: 'one' }], activeVariantId: 7 },
      (plan) => expect(plan.editor.activeId).toBe('a')],
    ['placeholder values that are not texts show as their JSON text',
      { promptParameters: { n: 3, o: { a: 1 }, s: 'x', z: null } },
      (plan) => expect(plan.placeholderValues).toEqual({ n: '3', o: '{"a":1}', s: 'x', z: 'null' })],
    ['parameters are written indented; missing or null ones as {}',
      { modelParameters: { a: 1 } },
      (plan) => expect([plan.modelParameters, scenarioLoadPlan(record({ modelParameters: null }), map).modelParameters])
        .toEqual(['{\n  "a": 1\n}', '{}'])],
    ['attachment paths only from an object; a snapshot only with runs',
      { attachmentPaths: ['x'], lastRunSnapshot: { runs: [] } },
      (plan) => expect([plan.attachmentPaths, plan.snapshot]).toEqual([{}, null])],
    ['a snapshot with runs is restored',
      { lastRunSnapshot: { savedAt: 's', runs: [{ modelKey: 'k', status: 'failed' }] } },
      (plan) => expect(plan.snapshot.runs).toHaveLength(1)],
  ])('%s', (_, state, check) => {
    check(scenarioLoadPlan(record(state), map));
  });

  test('a record without a studio state loads the empty studio; the form takes name, description and tags', () => {
    const plan = scenarioLoadPlan(record(undefined, { description: 'D', tags: ['a', 'b'] }), map);
    expect(plan).toMatchObject({
      selectedModels: [], placeholderValues: {}, modelParameters: '{}', modelSearch: '', attachmentPaths: {},
      editor: { activeId: 'v1', prompt: '' }, form: { name: 'N', description: 'D', tags: 'a, b' },
    });
  });

  test('filterLoadedSelection keeps one kept key as it is', () => {
    expect(filterLoadedSelection([`${P}::flux`], map)).toEqual([`${P}::flux`]);
    expect(filterLoadedSelection([], map)).toEqual([]);
  });
});

describe('save form and panel rules', () => {
  test.each([
    ['  My name ', 'prompt', false, 'My name'],
    ['', `  ${'x'.repeat(100)} `, true, 'x'.repeat(80)],
    ['', `${'x'.repeat(79)}\u{1F600}`, true, 'x'.repeat(79)],
    ['', `${'x'.repeat(78)}\u{1F600}y`, true, `${'x'.repeat(78)}\u{1F600}`],
  ])('name %j (updating %s)', (name, prompt, updating, expected) => {
    expect(scenarioSaveName(name, prompt, updating)).toBe(expected);
  });
  test('a new scenario without a name is named after the local date and time', () => {
    const now = new Date(2026, 0, 2, 3, 4, 5);
    expect(scenarioSaveName('  ', 'p', false, now)).toBe(`Scenario ${now.toLocaleString()}`);
  });
  test.each([['a, b ,,c ', ['a', 'b', 'c']], ['', []], [' , ', []]])('tags %j', (text, tags) => {
    expect(parseTags(text)).toEqual(tags);
  });
  test.each([
    ['  ', true, 'Enter a prompt before saving'],
    ['p', true, 'Save changes to the loaded scenario'],
    ['p', false, 'Save as a new scenario'],
  ])('title for prompt %j, loaded %s', (prompt, loaded, title) => {
    expect(saveButtonTitle(prompt, loaded)).toBe(title);
  });
  test('the filter matches name or description, ignoring case and blanks around it', () => {
    const list = [{ name: 'Alpha', description: null }, { name: 'Beta', description: 'has ALPHA inside' }, { name: 'Gamma', description: '' }];
    expect(filterScenarios(list, ' alp ').map((s) => s.name)).toEqual(['Alpha', 'Beta']);
    expect(filterScenarios(list, '')).toBe(list);
    expect(filterScenarios(list, 'zzz')).toEqual([]);
  });
});

describe('recent session', () => {
  test('the payload holds the editor as typed and the active text in its variant', () => {
    const payload = buildRecentSession(studio({ modelParameters: '{ "a": ' }));
    expect(payload).toEqual({
      prompt: 'Hi {{who}}', placeholderValues: { who: 'Ann', gone: 'kept' }, modelParameters: '{ "a": ',
      selectedModels: [`${P}::gpt-4o`, `${P}::a::b`], modelSearch: 'gp',
      promptVariants: [{ id: 'v1', label: 'v1', text: 'Hi {{who}}' }, { id: 'v2', label: 'B', text: 'two' }],
      activeVariantId: 'v1',
    });
  });

  const editor = { variants: [{ id: 'v1', label: 'v1', text: '' }], activeId: 'v1', prompt: '' };
  test.each([
    ['not an object changes nothing', 'text', null],
    ['null changes nothing', null, null],
    ['selectedModels that is not an array leaves the selection; the rest is applied',
      { prompt: 'P', selectedModels: 'x', modelSearch: 's', modelParameters: '{}' },
      { editor: { ...editor, prompt: 'P' }, modelSearch: 's', modelParameters: '{}' }],
    ['fields of the wrong type are skipped',
      { prompt: 5, placeholderValues: [], modelParameters: {}, modelSearch: 1, promptVariants: [] },
      { editor }],
    ['valid variants replace the list and give the prompt',
      { prompt: 'ignored', placeholderValues: { a: 'b' }, selectedModels: ['k'],
        promptVariants: [{ id: 'x', label: 'X', text: 'tx' }, { id: 'y', label: 'Y', text: 'ty' }], activeVariantId: 'y' },
      { editor: { variants: [{ id: 'x', label: 'X', text: 'tx' }, { id: 'y', label: 'Y', text: 'ty' }], activeId: 'y', prompt: 'ty' },
        placeholderValues: { a: 'b' }, selectedModels: ['k'] }],
  ])('%s', (_, payload, patch) => {
    expect(recentSessionPatch(payload, editor)).toEqual(patch);
  });
});
