import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import SaveScenarioDialog from './SaveScenarioDialog.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const noop = () => {};

describe('SaveScenarioDialog', () => {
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

  const dialog = (visible, name) => (
    <SaveScenarioDialog
      visible={visible}
      form={{ name, description: '', tags: '' }}
      promptBlank={false}
      onChange={noop}
      onSave={noop}
      onHide={noop}
    />
  );

  // Typing a name replaces the one taken from the prompt: the whole name is selected, each time it opens.
  test.each([
    ['a name taken from the prompt', 'Summarise the quarterly report for the board'],
    ['an empty name', ''],
  ])('opens with %s selected in the Name field', (_, name) => {
    for (let opening = 0; opening < 2; opening += 1) {
      act(() => root.render(dialog(false, name)));
      act(() => root.render(dialog(true, name)));
      const field = document.getElementById('s-name');
      expect(document.activeElement).toBe(field);
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, name.length]);
    }
  });
});
