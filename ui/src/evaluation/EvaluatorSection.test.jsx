import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { ToastContext } from '../shared/toast.jsx';
import EvaluatorSection from './EvaluatorSection.jsx';
import { rulesInForce } from './evaluate.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// The section over a parameters object of its own, as the studio holds it; `toasts` logs what it shows.
function Harness({ initialRules, composer: initialComposer, toasts, params }) {
  const [parameters, setParameters] = useState(() => ({ evaluators: initialRules }));
  const [composer, setComposer] = useState(initialComposer);
  params.current = parameters;
  const toast = { show: (severity, summary, detail) => toasts.push([severity, summary, detail]) };
  return (
    <ToastContext.Provider value={toast}>
      <EvaluatorSection
        rules={rulesInForce(parameters)}
        composer={composer}
        onComposerChange={(patch) => setComposer((c) => ({ ...c, ...patch }))}
        editModelParameters={(change) => setParameters((p) => {
          const copy = { ...p };
          change(copy);
          return copy;
        })}
      />
    </ToastContext.Provider>
  );
}

const rule = (n) => ({ name: `r${n}`, type: 'contains', text: 'x', mode: 'contains' });

describe('the evaluator composer', () => {
  let container;
  let root;

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  const value = () => container.querySelector('[aria-label="Evaluator value"]');
  const name = () => container.querySelector('[aria-label="Evaluator name"]');
  const addButton = () => [...container.querySelectorAll('button')].find((b) => b.textContent === 'Add');
  const enter = (el, extra = {}) => el.dispatchEvent(new KeyboardEvent('keydown', {
    key: 'Enter', code: 'Enter', bubbles: true, cancelable: true, ...extra,
  }));

  // One state through "Add" and through Enter in the value field: both give the same rules, the same toasts
  // and the same fields afterwards.
  function outcome(press, { rules = [], composer }) {
    const toasts = [];
    const params = { current: null };
    act(() => root.render(<Harness initialRules={rules} composer={composer} toasts={toasts} params={params} />));
    act(() => press());
    const result = {
      evaluators: params.current.evaluators, toasts, fields: [name().value, value().value],
    };
    act(() => root.render(null));
    return result;
  }

  test.each([
    ['a text rule with a name', { composer: { name: ' Has ok ', type: 'contains', value: ' ok ' } },
      { rules: 1, toasts: [], fields: ['', ''] }],
    ['a length rule named by its place', { rules: [rule(1)], composer: { name: '', type: 'minLength', value: '3' } },
      { rules: 2, toasts: [], fields: ['', ''] }],
    ['an empty value', { composer: { name: 'n', type: 'contains', value: '  ' } },
      { rules: 0, toasts: [['error', 'Evaluators', 'Evaluator value is required.']], fields: ['n', '  '] }],
    ['a length that is not a whole number', { composer: { name: '', type: 'maxLength', value: '1.5' } },
      { rules: 0, toasts: [['error', 'Evaluators', 'Length evaluators require a non-negative integer.']], fields: ['', '1.5'] }],
    ['six rules in force', { rules: [1, 2, 3, 4, 5, 6].map(rule), composer: { name: '', type: 'contains', value: 'ok' } },
      { rules: 6, toasts: [], fields: ['', 'ok'] }],
  ])('Enter in the value field does what "Add" does: %s', (_, state, expected) => {
    const byClick = outcome(() => addButton().click(), state);
    const byEnter = outcome(() => enter(value()), state);
    expect(byEnter).toEqual(byClick);
    expect({ rules: (byEnter.evaluators ?? []).length, toasts: byEnter.toasts, fields: byEnter.fields }).toEqual(expected);
  });

  test('Enter with a modifier, a held Enter and the Enter that ends a composition add nothing', () => {
    const composer = { name: '', type: 'contains', value: 'ok' };
    for (const extra of [{ shiftKey: true }, { ctrlKey: true }, { repeat: true }, { isComposing: true, keyCode: 229 }]) {
      const result = outcome(() => enter(value(), extra), { composer });
      expect(result.evaluators).toEqual([]);
      expect(result.toasts).toEqual([]);
    }
  });
});
