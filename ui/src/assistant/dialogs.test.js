import { describe, expect, test } from 'vitest';
import { composeBody } from './ComposeDialog.jsx';
import { optimizeRequest, toggleAxis } from './OptimizeDialog.jsx';
import { coachBody } from './CoachDialog.jsx';
import { generateLabel, variationsBody } from './VariationsDialog.jsx';

const labelOf = (key) => `Label(${key})`;

describe('request bodies', () => {
  test.each([
    ['a tone of blanks sends outputFormat only', '   ', { outputFormat: 'json' }],
    ['a tone is trimmed', ' casual ', { tone: 'casual', outputFormat: 'json' }],
  ])('Compose: %s', (_name, tone, constraints) => {
    const body = composeBody('  task as typed ', ['A', 'B'], tone, 'json');
    expect(body).toEqual({ taskDescription: '  task as typed ', targetModels: ['A', 'B'], constraints });
    expect(Object.keys(body)).toEqual(['taskDescription', 'targetModels', 'constraints']);
  });

  test.each([
    ['single', { operation: 'optimize', body: { currentPrompt: 'P', toModel: 'Label(k1)', optimizeFor: ['cost', 'accuracy'] } }],
    ['cohort', { operation: 'optimize-for-cohort', body: { currentPrompt: 'P', cohortModels: ['L1', 'L2'], optimizeFor: ['cost', 'accuracy'] } }],
    ['refine', { operation: 'refine', body: { currentPrompt: 'P', refinementNote: ' note ', currentModel: 'Label(k1)' } }],
  ])('Optimize in mode %s', (mode, expected) => {
    const request = optimizeRequest(mode, { prompt: 'P', target: 'k1', axes: ['cost', 'accuracy'], note: ' note ', labels: ['L1', 'L2'], labelOf });
    expect(request).toEqual(expected);
    expect(Object.keys(request.body)).toEqual(Object.keys(expected.body));
  });

  test('Optimize refine without a target sends currentModel as the empty text', () => {
    expect(optimizeRequest('refine', { prompt: 'P', target: '', axes: [], note: 'n', labels: [], labelOf }).body.currentModel).toBe('');
  });

  test.each([
    [['accuracy'], 'accuracy', ['accuracy']],
    [['cost'], 'cost', ['accuracy']],
    [['accuracy'], 'latency', ['accuracy', 'latency']],
    [['latency', 'accuracy'], 'latency', ['accuracy']],
  ])('toggling %j with %s gives %j', (axes, key, expected) => {
    expect(toggleAxis(axes, key)).toEqual(expected);
  });

  test.each([
    [undefined, { currentPrompt: 'P' }],
    ['prov::model', { currentPrompt: 'P', currentModel: 'prov::model' }],
  ])('Coach with first model %s', (model, body) => {
    expect(coachBody('P', model)).toEqual(body);
  });

  test.each([
    ['two described rows and a blank one, with a model', [{ name: ' a ', instruction: ' x ' }, { name: 'b', instruction: '' }, { name: 'c', instruction: 'y' }], ' p::m ',
      { currentPrompt: 'P', variations: [{ name: 'a', instruction: 'x' }, { name: 'c', instruction: 'y' }], currentModel: 'p::m' }],
    ['a blank model key is left out', [{ name: 'a', instruction: 'x' }], '  ', { currentPrompt: 'P', variations: [{ name: 'a', instruction: 'x' }] }],
  ])('Variations: %s', (_name, rows, model, body) => {
    expect(variationsBody('P', rows, model)).toEqual(body);
  });

  test.each([[0, '✨ Generate variants'], [1, '✨ Generate 1 variant'], [2, '✨ Generate 2 variants']])(
    'the Variations run button for %i described rows', (n, label) => {
      expect(generateLabel(n)).toBe(label);
    },
  );
});
