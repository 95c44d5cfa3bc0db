import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import SavedModelDialog from './SavedModelDialog.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const form = {
  providerId: 'p-a', modelId: null, modality: 'text', referenceImage: false, referenceAudio: false, acceptsFileAttachments: false,
};

describe('SavedModelDialog showing and hiding', () => {
  let container;
  let root;

  const render = (visible, options = []) => act(() => root.render(
    <SavedModelDialog
      visible={visible}
      editing={false}
      form={form}
      providers={[{ id: 'p-a', name: 'A' }]}
      catalog={{ entries: [], loading: true, error: null }}
      options={options}
      onProviderChange={() => {}}
      onChange={() => {}}
      onSave={() => {}}
      onHide={() => {}}
    />,
  ));

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    render(false);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    document.body.innerHTML = '';
  });

  // No mask lingers over the studio after the dialog is hidden, so the next click reaches what is under it;
  // the form is complete as soon as the dialog shows.
  test.each([
    { name: 'shown: the form and its mask are there at once', visible: true, mask: true, form: true },
    { name: 'hidden: the mask is gone at once', visible: false, mask: false, form: false },
  ])('$name', ({ visible, mask, form: hasForm }) => {
    render(true);
    if (!visible) render(false);
    expect(!!document.querySelector('.p-dialog-mask')).toBe(mask);
    expect(!!document.querySelector('#add-model')).toBe(hasForm);
    if (hasForm) expect(document.body.textContent).toContain('Loading catalog…');
  });
});

describe('SavedModelDialog model list', () => {
  let container;
  let root;
  const optionsOf = (n) => Array.from({ length: n }, (_, i) => ({ label: `Model ${i + 1}`, value: `m${i + 1}` }));
  // The dialog shown with a loaded list of `count` models.
  const showWith = (count) => act(() => root.render(
    <SavedModelDialog
      visible
      editing={false}
      form={{ ...form, modelId: null }}
      providers={[{ id: 'p-a', name: 'A' }]}
      catalog={{ entries: [], loading: false, error: null }}
      options={optionsOf(count)}
      onProviderChange={() => {}}
      onChange={() => {}}
      onSave={() => {}}
      onHide={() => {}}
    />,
  ));

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    document.body.innerHTML = '';
  });

  // The test page has no layout, so a long list's scroller never gets to measure itself: it stays in the state a
  // real page passes through for one frame, which must not claim the list is empty.
  test.each([
    { name: 'no options: the empty text', count: 0, search: '', empty: 'No available options', rows: 0 },
    { name: 'a short list: its rows', count: 3, search: '', empty: null, rows: 3 },
    { name: 'a long list before its scroller has measured: no empty text', count: 150, search: '', empty: null, rows: 0 },
    { name: 'a search that matches nothing: the no-results text', count: 3, search: 'zzz', empty: 'No results found', rows: 0 },
    { name: 'a search that matches: its rows', count: 3, search: 'model 2', empty: null, rows: 1 },
    { name: 'a long list searched down to a short one: all its rows', count: 150, search: 'model 1', empty: null, rows: 62 },
  ])('$name', ({ count, search, empty, rows }) => {
    showWith(count);
    act(() => document.querySelector('#add-model').closest('.p-dropdown').click());
    if (search) {
      const input = document.querySelector('.p-dropdown-panel input.p-dropdown-filter');
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, search);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
    }
    const panel = document.querySelector('.p-dropdown-panel');
    expect(panel).not.toBeNull();
    for (const text of ['No available options', 'No results found']) expect(panel.textContent.includes(text)).toBe(text === empty);
    expect(panel.querySelectorAll('li[role="option"]').length).toBe(rows);
  });
  // Typed letters go to the list's search as soon as it shows, however it was opened.
  test.each([
    ['a click', (box) => box.click()],
    ['Enter in the field', () => document.getElementById('add-model')
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }))],
    ['Alt+Down in the field', () => document.getElementById('add-model')
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', code: 'ArrowDown', altKey: true, bubbles: true, cancelable: true }))],
  ])('opening the list by %s puts the focus in its search field', (_, open) => {
    showWith(3);
    const box = document.querySelector('#add-model').closest('.p-dropdown');
    act(() => document.getElementById('add-model').focus());
    act(() => open(box));
    const search = document.querySelector('.p-dropdown-panel input.p-dropdown-filter');
    expect(search).not.toBeNull();
    expect(document.activeElement).toBe(search);
  });
});
