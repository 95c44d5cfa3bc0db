import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import ChoiceGroup from './ChoiceGroup.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const MODES = [
  { label: 'Single model', value: 'single' },
  { label: 'Cohort', value: 'cohort' },
  { label: 'Refine', value: 'refine' },
];

describe('ChoiceGroup', () => {
  let container;
  let root;
  let changes;

  function Group() {
    const [value, setValue] = useState('single');
    return (
      <ChoiceGroup label="Mode" value={value} options={MODES} onChange={(v) => { changes(v); setValue(v); }} />
    );
  }

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    changes = vi.fn();
    act(() => root.render(<Group />));
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  const option = (label) => [...container.querySelectorAll('[role="radio"]')].find((b) => b.textContent === label);
  const chosen = () => container.querySelector('[aria-checked="true"]').textContent;

  test('every option is a button in the Tab order, and a click chooses it', () => {
    for (const { label } of MODES) {
      expect(option(label).tagName).toBe('BUTTON');
      expect(option(label).tabIndex).toBe(0);
    }
    act(() => option('Refine').click());
    expect(chosen()).toBe('Refine');
    act(() => option('Refine').click());
    expect(changes.mock.calls).toEqual([['refine']]);
  });

  test.each([
    ['ArrowRight', 'Single model', 'Cohort'],
    ['ArrowDown', 'Cohort', 'Refine'],
    ['ArrowRight from the last wraps', 'Refine', 'Single model'],
    ['ArrowLeft from the first wraps', 'Single model', 'Refine'],
    ['ArrowUp', 'Cohort', 'Single model'],
  ])('%s moves the focus and the choice', (name, from, to) => {
    act(() => option(from).click());
    option(from).focus();
    act(() => option(from).dispatchEvent(new KeyboardEvent('keydown', { key: name.split(' ')[0], bubbles: true })));
    expect(document.activeElement).toBe(option(to));
    expect(chosen()).toBe(to);
  });
});
