import { describe, expect, it } from 'vitest';
import {
  applyReasoningEffort, applySeed, editParametersText, parametersForRequest, parseModelParameters,
  parseParametersStrict, parseSeedText, reasoningEffortOf, seedFieldText,
} from './parameters.js';

describe('parseModelParameters', () => {
  it.each([
    ['', {}], ['   \n', {}], ['{', {}], ['null', {}], ['[1]', {}], ['42', {}], ['"x"', {}],
    ['{"a":1}', { a: 1 }],
  ])('%j gives %j', (text, value) => expect(parseModelParameters(text)).toEqual(value));
});

describe('parseParametersStrict', () => {
  it.each([
    ['', { value: {} }], ['  ', { value: {} }], ['[1,2]', { error: 'Must be a JSON object' }],
    ['7', { error: 'Must be a JSON object' }], ['null', { error: 'Must be a JSON object' }],
    ['{"t":0.2}', { value: { t: 0.2 } }],
  ])('%j gives %j', (text, result) => expect(parseParametersStrict(text)).toEqual(result));
  it('passes the parser message for invalid JSON', () => {
    const r = parseParametersStrict('{nope');
    expect(typeof r.error).toBe('string');
    expect(r.error).not.toBe('Must be a JSON object');
  });
});

describe('Seed field', () => {
  it.each([
    ['12.0', { seed: 12 }], ['1e3', { seed: 1000 }], ['  7 ', { seed: 7 }], ['', { remove: true }],
    ['-0', { seed: 0 }],
  ])('commit %j gives %j', (text, result) => expect(parseSeedText(text)).toEqual(result));
  it.each(['-1', '2.5', 'abc', '0x10', 'Infinity', '1e-3'])('commit %j is refused', (text) => {
    expect(parseSeedText(text)).toEqual({ error: 'Seed must be a non-negative integer.' });
  });
  it.each([
    [{ seed: 3.7 }, '3'], [{ seed: 'x' }, ''], [{}, ''], [{ seed: 0 }, '0'],
  ])('seed in %j shows %j', (params, text) => expect(seedFieldText(params)).toBe(text));

  it('commit rewrites the text indented, keeping key order', () => {
    const text = editParametersText('{"b":1,"seed":3.7,"a":[]}', (p) => applySeed(p, parseSeedText('3')));
    expect(text).toBe('{\n  "b": 1,\n  "seed": 3,\n  "a": []\n}');
  });
  it('an empty seed removes the key', () => {
    expect(editParametersText('{"seed":4}', (p) => applySeed(p, parseSeedText('')))).toBe('{}');
  });
});

describe('Reasoning effort', () => {
  it.each([
    [{ reasoning_effort: '  HIGH ' }, 'high'],
    [{ reasoningEffort: 'extreme', reasoning_effort: 'low' }, ''],
    [{ reasoningEffort: null, reasoning_effort: 'Medium' }, 'medium'],
    [{ reasoning: { effort: 'low' } }, 'low'],
    [{ reasoning: 'low' }, ''],
    [{}, ''],
  ])('%j shows %j', (params, shown) => expect(reasoningEffortOf(params)).toBe(shown));

  it.each([
    ['{"reasoning":{"effort":"low","summary":"auto"},"reasoningEffort":"low","reasoning_effort":"low"}', '',
      { reasoning: { summary: 'auto' } }],
    ['{"reasoning":{"effort":"low"},"x":1}', '', { x: 1 }],
    ['not json', 'low', { reasoningEffort: 'low', reasoning_effort: 'low', reasoning: { effort: 'low' } }],
    ['{"reasoning":{"summary":"auto"}}', 'high',
      { reasoning: { summary: 'auto', effort: 'high' }, reasoningEffort: 'high', reasoning_effort: 'high' }],
  ])('%j with %j gives %j', (text, value, expected) => {
    const next = editParametersText(text, (p) => applyReasoningEffort(p, value));
    expect(JSON.parse(next)).toEqual(expected);
  });
});

describe('parametersForRequest', () => {
  it('leaves evaluators out without touching the original', () => {
    const params = { temperature: 0.1, evaluators: [{ type: 'contains', text: 'a' }] };
    expect(parametersForRequest(params)).toEqual({ temperature: 0.1 });
    expect(params.evaluators).toHaveLength(1);
  });
});
