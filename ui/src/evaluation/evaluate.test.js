import { describe, expect, it } from 'vitest';
import { editParametersText, parseModelParameters } from '../prompt/parameters.js';
import { addRuleChange, composeRule, evaluateOutput, removeRuleChange, rulesInForce } from './evaluate.js';

const one = (rule, text) => evaluateOutput(text, [rule]).results[0];

describe('evaluateOutput', () => {
  it('gives nothing without rules', () => {
    expect(evaluateOutput('x', [])).toBeNull();
  });
  it.each([
    [{ type: 'contains', text: '  word ' }, 'A WORD here', true, 'Contains match'],
    [{ type: 'contains', text: 'gone' }, 'nothing', false, 'Missing "gone"'],
    [{ type: ' Contains ', value: 'x' }, 'X', true, 'Contains match'],
    [{ type: 'contains', text: '   ' }, 'x', false, 'Missing text value'],
    [{ type: 'equals', text: ' Yes ' }, '  Yes\n', true, 'Exact match'],
    [{ type: 'equals', text: 'yes' }, 'Yes', false, 'Expected exact match'],
    [{ type: 'text', mode: 'EQUALS', text: 'a' }, 'a', true, 'Exact match'],
    [{ type: 'text', mode: 'weird', text: 'a' }, 'bab', true, 'Contains match'],
    [{ type: 'regex', pattern: ' ^hel+o ' }, 'HELLO', true, 'Regex match'],
    [{ type: 'regex', pattern: '^hel+o', flags: '' }, 'HELLO', false, 'Regex did not match (^hel+o)'],
    [{ type: 'regex', pattern: '[' }, 'x', false, 'Invalid regex pattern'],
    [{ type: 'regex', pattern: 'a', flags: 'zz' }, 'a', false, 'Invalid regex pattern'],
    [{ type: 'regex', pattern: '' }, 'x', false, 'Missing regex pattern'],
    [{ type: 'minLength', minLength: 0 }, '', true, 'Length >= 0'],
    [{ type: 'min_length', value: '3' }, 'ab', false, 'Length below 3'],
    [{ type: 'minlength', min: 'x' }, 'ab', false, 'Invalid min length'],
    [{ type: 'maxLength', maxLength: 2 }, 'ab', true, 'Length <= 2'],
    [{ type: 'max_length', max: 1 }, 'ab', false, 'Length above 1'],
    [{ type: 'maxLength' }, 'ab', false, 'Invalid max length'],
    [{ type: 'Sentiment' }, 'x', false, 'Unsupported evaluator type: sentiment'],
    [{}, 'x', false, 'Unsupported evaluator type: unknown'],
  ])('%j on %j', (rule, text, passed, message) => {
    expect(one(rule, text)).toMatchObject({ passed, message });
  });
  it('names rules and keeps evaluating after a failure', () => {
    const r = evaluateOutput('hello', [{ type: 'regex', pattern: '(' }, { name: 'has h', type: 'contains', text: 'h' }]);
    expect(r.passed).toBe(false);
    expect(r.results.map((x) => [x.name, x.passed])).toEqual([['Evaluator 1', false], ['has h', true]]);
  });
  it('counts length in UTF-16 code units and treats a missing answer as empty', () => {
    expect(one({ type: 'maxLength', maxLength: 1 }, '😀').passed).toBe(false);
    expect(one({ type: 'minLength', minLength: 1 }, undefined).passed).toBe(false);
  });
});

describe('rules in the parameters text', () => {
  const seven = JSON.stringify({
    evaluators: [1, null, [], ...Array.from({ length: 7 }, (_, i) => ({ name: `r${i + 1}`, type: 'contains', text: 'a' }))],
  });
  it('takes the first six objects only', () => {
    expect(rulesInForce(parseModelParameters(seven)).map((r) => r.name)).toEqual(['r1', 'r2', 'r3', 'r4', 'r5', 'r6']);
    expect(rulesInForce(parseModelParameters('not json'))).toEqual([]);
  });
  it('drops the seventh and the non-objects on a remove', () => {
    const next = parseModelParameters(editParametersText(seven, removeRuleChange(0)));
    expect(next.evaluators.map((r) => r.name)).toEqual(['r2', 'r3', 'r4', 'r5', 'r6']);
  });
  it('removing the last rule deletes the key', () => {
    const text = editParametersText('{"t":1,"evaluators":[{"type":"regex","pattern":"a"}]}', removeRuleChange(0));
    expect(text).toBe('{\n  "t": 1\n}');
  });
  it('adding appends and rewrites the text indented', () => {
    const { rule } = composeRule({ name: '', type: 'contains', value: ' ok ' }, 0);
    expect(editParametersText('{"t":1}', addRuleChange(rule)))
      .toBe('{\n  "t": 1,\n  "evaluators": [\n    {\n      "name": "Evaluator 1",\n      "type": "contains",\n      "text": "ok",\n      "mode": "contains"\n    }\n  ]\n}');
  });
});

describe('composeRule', () => {
  it.each([
    [{ name: ' n ', type: 'equals', value: 'v' }, 0, { rule: { name: 'n', type: 'equals', text: 'v', mode: 'equals' } }],
    [{ name: '', type: 'regex', value: '^a' }, 2, { rule: { name: 'Evaluator 3', type: 'regex', pattern: '^a' } }],
    [{ name: 'm', type: 'minLength', value: '10' }, 0, { rule: { name: 'm', type: 'minLength', minLength: 10 } }],
    [{ name: 'm', type: 'maxLength', value: '0' }, 0, { rule: { name: 'm', type: 'maxLength', maxLength: 0 } }],
    [{ type: 'contains', value: 'x' }, 6, { severity: 'warn', detail: 'You can define up to 6 evaluators.' }],
    [{ type: 'contains', value: '  ' }, 0, { severity: 'error', detail: 'Evaluator value is required.' }],
    [{ type: 'minLength', value: '1.5' }, 0, { severity: 'error', detail: 'Length evaluators require a non-negative integer.' }],
    [{ type: 'maxLength', value: '-1' }, 0, { severity: 'error', detail: 'Length evaluators require a non-negative integer.' }],
  ])('%j with %i rules gives %j', (form, count, result) => expect(composeRule(form, count)).toEqual(result));
});
