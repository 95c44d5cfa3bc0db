import { describe, expect, test, vi } from 'vitest';
import { saveScenario } from './saveScenario.js';

const LOADED = '3f1c2a9e-8b7d-4c6e-9a21-5d4f3b2e1a0c';
const FRESH = '0b7e4c1d-2f3a-4b5c-8d9e-0f1a2b3c4d5e';
const NOW = new Date('2026-01-02T03:04:05.678Z');
const DATA = 'data:image/png;base64,iVBORw0KGgo=';

const studio = (patch = {}) => ({
  editor: { prompt: 'Hi {{who}}', variants: [{ id: 'v1', label: 'v1', text: '' }], activeId: 'v1' },
  placeholderValues: { who: 'Ann' },
  modelParameters: '{"temperature":0.5}',
  selectedModels: ['p::m'],
  modelSearch: '',
  attachmentPaths: {},
  saveForm: { name: 'Mine', description: ' about ', tags: 'a, ,b' },
  loadedScenarioId: null,
  ...patch,
});
const done = { key: 'p::m', providerId: 'p', modelId: 'm', status: 'completed', outputText: 'hi', latencyMs: 3 };

// The save over a log: every bridge call, toast, store change and reload in the order it happens.
function harness({ state = studio(), jobs = [], refuse = {}, labelOf = (key) => `L:${key}`, later = null } = {}) {
  const log = [];
  let current = state;
  const io = {
    state: () => current,
    jobs: () => jobs,
    labelOf,
    now: () => NOW,
    newId: () => FRESH,
    carriesBytes: () => false,
    busy: { current: false },
    async invoke(cmd, args) {
      log.push(cmd === 'scenarios_save' ? [cmd, args.input] : [cmd, args.relativePath]);
      if (refuse[cmd]) throw refuse[cmd];
      // The form as the user changed it while the files were being written.
      if (later && cmd !== 'scenarios_save') current = { ...current, ...later };
      return cmd === 'scenarios_save' ? { scenario_id: args.input.scenarioId, name: args.input.name } : args.relativePath;
    },
    show: (severity, summary, detail) => log.push(['toast', severity, summary, detail]),
    saved: (record) => log.push(['saved', record]),
    reload: async () => { log.push(['reload']); },
  };
  return { io, log };
}

const input = (patch = {}) => ({
  name: 'Mine', description: 'about', tags: ['a', 'b'],
  studioState: {
    selectedModels: [{ providerType: 'p', modelId: 'm' }], prompt: 'Hi {{who}}', promptParameters: { who: 'Ann' },
    modelParameters: { temperature: 0.5 }, modelSelectionState: { search: '' }, attachmentPaths: {},
    promptVariants: [{ id: 'v1', label: 'v1', text: 'Hi {{who}}' }], activeVariantId: 'v1',
  },
  scenarioId: FRESH,
  ...patch,
});
const snapshotOf = (runs) => ({ savedAt: NOW.toISOString(), runs });
const completedRun = (assets) => ({ modelKey: 'p::m', providerId: 'p', modelId: 'm', displayLabel: 'L:p::m', status: 'completed',
  outputText: 'hi', latencyMs: 3, assets });
const withSnapshot = (runs, patch = {}) => input({ ...patch, studioState: { ...input().studioState, lastRunSnapshot: snapshotOf(runs) } });
const saved = (id, name) => [['saved', { id, name }], ['reload']];

describe('saveScenario', () => {
  test.each([
    ['a blank prompt: a warning, nothing written',
      { state: studio({ editor: { prompt: '  ', variants: [], activeId: 'v1' } }) },
      [['toast', 'warn', 'Scenario', 'Enter a prompt before saving.']]],
    ['parameters that are not JSON: an error before any file is written',
      { state: studio({ modelParameters: '{oops' }), jobs: [{ ...done, outputAssets: [{ type: 'image', url: DATA }] }] },
      [['toast', 'error', 'Scenario', 'Invalid model JSON.']]],
    ['a new scenario: a fresh id, no snapshot without a finished job, the list read again before the toast',
      { jobs: [{ ...done, status: 'running' }] },
      [['scenarios_save', input()], ...saved(FRESH, 'Mine'), ['toast', 'success', 'Scenario', 'Scenario saved.']]],
    ['an empty parameters text saves as {}; no name and no scenario loaded: "Scenario" and the time',
      { state: studio({ modelParameters: '', saveForm: { name: ' ', description: '', tags: '' } }) },
      [['scenarios_save', input({ name: `Scenario ${NOW.toLocaleString()}`, description: null, tags: [],
        studioState: { ...input().studioState, modelParameters: {} } })],
      ...saved(FRESH, `Scenario ${NOW.toLocaleString()}`), ['toast', 'success', 'Scenario', 'Scenario saved.']]],
    ['the loaded scenario: its id, a blank name taken from the prompt, its outputs written first',
      { state: studio({ loadedScenarioId: LOADED, saveForm: { name: '', description: '', tags: '' } }),
        jobs: [{ ...done, outputAssets: [{ type: 'image', url: DATA }] }] },
      [['write_bytes_to_downloads', `scenarios/${LOADED}/p_m/asset_0.png`],
        ['scenarios_save', withSnapshot([completedRun([{ type: 'image', relativePath: `scenarios/${LOADED}/p_m/asset_0.png`, fileName: 'output-1.png' }])],
          { name: 'Hi {{who}}', description: null, tags: [], scenarioId: LOADED })],
        ...saved(LOADED, 'Hi {{who}}'), ['toast', 'success', 'Scenario', 'Scenario updated.']]],
    ['the form as it stands once the files are written is what is saved',
      { jobs: [{ ...done, outputAssets: [{ type: 'image', url: 'https://x/a.png' }] }],
        later: { saveForm: { name: 'Typed later', description: 'new', tags: 'z' } } },
      [['download_url_to_downloads', `scenarios/${FRESH}/p_m/asset_0.png`],
        ['scenarios_save', withSnapshot([completedRun([{ type: 'image', relativePath: `scenarios/${FRESH}/p_m/asset_0.png`,
          fileName: 'a.png', sourceUrl: 'https://x/a.png' }])], { description: 'new', tags: ['z'] })],
        ...saved(FRESH, 'Mine'), ['toast', 'success', 'Scenario', 'Scenario saved.']]],
    ['an output that cannot be written: a warning with the count, and the scenario without it',
      { jobs: [{ ...done, outputAssets: [{ type: 'image', url: 'https://x/a.png' }] }], refuse: { download_url_to_downloads: 'HTTP 404' } },
      [['download_url_to_downloads', `scenarios/${FRESH}/p_m/asset_0.png`],
        ['toast', 'warn', 'Output files', '1 output(s) could not be saved to disk and were left out of the scenario.'],
        ['scenarios_save', withSnapshot([completedRun([])])], ...saved(FRESH, 'Mine'), ['toast', 'success', 'Scenario', 'Scenario saved.']]],
    ['outputs that fail as a whole, with a message: a warning, no snapshot',
      { jobs: [done], labelOf: () => { throw new Error('no labels'); } },
      [['toast', 'warn', 'Output files', 'Could not save all outputs to disk: no labels'],
        ['scenarios_save', input()], ...saved(FRESH, 'Mine'), ['toast', 'success', 'Scenario', 'Scenario saved.']]],
    ['outputs that fail as a whole, without a message',
      { jobs: [done], labelOf: () => { throw undefined; } },
      [['toast', 'warn', 'Output files', 'Could not save some outputs to disk.'],
        ['scenarios_save', input()], ...saved(FRESH, 'Mine'), ['toast', 'success', 'Scenario', 'Scenario saved.']]],
    ['a refused record: the error text, the store and the list untouched',
      { refuse: { scenarios_save: 'disk full' } },
      [['scenarios_save', input()], ['toast', 'error', 'Scenario', 'disk full']]],
  ])('%s', async (_, setup, expected) => {
    const { io, log } = harness(setup);
    await saveScenario(io);
    expect(log).toEqual(expected);
    expect(io.busy.current).toBe(false);
  });

  test('a second save while one runs does nothing; after it ends the next one saves', async () => {
    const { io, log } = harness();
    const invoke = io.invoke;
    let release = null;
    io.invoke = (cmd, args) => new Promise((resolve) => { release = () => resolve(invoke(cmd, args)); });
    const first = saveScenario(io);
    await vi.waitFor(() => expect(release).not.toBeNull(), { timeout: 10000 });
    await saveScenario(io);
    expect(io.busy.current).toBe(true);
    release();
    await first;
    io.invoke = invoke;
    await saveScenario(io);
    expect(log.filter(([what]) => what === 'scenarios_save')).toHaveLength(2);
    expect(log.filter(([what]) => what === 'toast')).toEqual(Array(2).fill(['toast', 'success', 'Scenario', 'Scenario saved.']));
  });
});
