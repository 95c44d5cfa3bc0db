import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { StudioStoreContext } from '../shared/actionStore.jsx';
import { createStore } from '../shared/valueStore.js';
import { createStudioStore } from '../studio/studioStore.jsx';
import { StudioEditor } from '../studio/StudioRegions.jsx';
import useEditor from '../studio/useEditor.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const run = { jobsStore: createStore([]), executingStore: createStore(false) };

function Editor() {
  const editor = useEditor({ isExecuting: () => false, onVariantDeleted: () => {} });
  return <StudioEditor editor={editor} parameters={{}} run={run} labelOf={(k) => k} />;
}

function Harness({ store }) {
  const [value] = useState(store);
  return <StudioStoreContext.Provider value={value}><Editor /></StudioStoreContext.Provider>;
}

function setValue(element, value) {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(element, value);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('the prompt box after the variant bar', () => {
  let container;
  let root;
  let store;

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    store = createStudioStore();
    act(() => root.render(<Harness store={store} />));
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  const area = () => container.querySelector('#prompt-main');
  const addButton = () => container.querySelector('button[title]:not([aria-label])');
  const chip = (id) => container.querySelector(`[data-variant-id="${id}"]`);
  const press = (el, key) => el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  const caret = () => [area().selectionStart, area().selectionEnd];
  // Focus on the control first, as a real click or Tab leaves it.
  const clickOn = (el) => act(() => { el.focus(); el.click(); });
  const type = (text) => act(() => setValue(area(), text));

  // Each way the bar makes another variant the active one; the prompt box then has the focus with the caret
  // at the end of the variant's text.
  test.each([
    ['"+ Add variant" on a blank prompt', '', () => clickOn(addButton()), 'v2', ''],
    ['"+ Add variant" on a written prompt', 'first text', () => clickOn(addButton()), 'v2', 'first text'],
    ['"+ Duplicate"', 'one', () => { clickOn(addButton()); type('two'); clickOn(addButton()); }, 'v3', 'two'],
    ['"+ Blank variant"', 'one', () => { clickOn(addButton()); type(''); clickOn(addButton()); }, 'v3', ''],
    ['a click on another chip', 'long first text', () => { clickOn(addButton()); type('x'); clickOn(chip('v1')); },
      'v1', 'long first text'],
    ['a click on the active chip', 'one', () => { clickOn(addButton()); type('second'); act(() => area().setSelectionRange(0, 0)); clickOn(chip('v2')); },
      'v2', 'second'],
    ['Enter on another chip', 'one', () => { clickOn(addButton()); const label = chip('v1').querySelector('[role="button"]'); act(() => label.focus()); act(() => press(label, 'Enter')); },
      'v1', 'one'],
  ])('%s puts the focus in the prompt box, caret at the end', (_, first, choose, activeId, text) => {
    type(first);
    choose();
    expect(store.getState().editor.activeId).toBe(activeId);
    expect(area().value).toBe(text);
    expect(document.activeElement).toBe(area());
    expect(caret()).toEqual([text.length, text.length]);
  });
});
