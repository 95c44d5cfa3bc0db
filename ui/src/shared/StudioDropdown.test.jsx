import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import ProviderDialog from '../providers/ProviderDialog.jsx';
import SavedModelDialog from '../providers/SavedModelDialog.jsx';
import { FilterService } from 'primereact/api';
import { fitList, matching, prepare } from './StudioDropdown.jsx';
import styles from './StudioDropdown.module.css';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const noop = () => {};
const MODELS = [
  { label: 'GPT Four (gpt-4)', value: 'gpt-4' },
  { label: 'GPT Four Mini (gpt-4-mini)', value: 'gpt-4-mini' },
  { label: 'Claude (claude-3)', value: 'claude-3' },
  { label: 'Gemini Pro (gemini-pro)', value: 'gemini-pro' },
  { label: 'Gemini Flash (gemini-flash)', value: 'gemini-flash' },
];
const key = (name) => new KeyboardEvent('keydown', { key: name, code: name, bubbles: true, cancelable: true });
function type(field, text) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('drop-downs in a dialog', () => {
  let container;
  let root;
  let onHide;
  let onChange;

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    onHide = vi.fn();
    onChange = vi.fn();
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    document.body.innerHTML = '';
  });

  const models = (modelId = null) => (
    <SavedModelDialog visible editing={false} form={{ providerId: 'p', modelId, modality: 'text' }}
      providers={[{ id: 'p', name: 'P' }, { id: 'q', name: 'Q' }]} catalog={{ loading: false, error: null }}
      options={MODELS} onProviderChange={noop} onChange={onChange} onSave={noop} onHide={onHide} />
  );
  const providers = () => (
    <ProviderDialog visible form={{ id: null, provider_kind: 'openai', name: '', api_key: '' }}
      kinds={[{ id: 'openai', label: 'OpenAI' }, { id: 'other', label: 'Other' }]} onKindChange={noop}
      onChange={noop} onSave={noop} onHide={onHide} />
  );
  const open = (id) => {
    act(() => document.getElementById(id).closest('.p-dropdown').click());
    expect(document.querySelector('.p-dropdown-panel')).not.toBeNull();
  };
  const listOpen = () => document.querySelector('.p-dropdown [aria-expanded="true"]') !== null;

  // Escape in the list (in its search, or on the drop-down) closes the list and leaves the focus on the
  // drop-down; only the next Escape closes the dialog.
  test.each([
    ['Model, from its search', models, 'add-model', () => document.querySelector('.p-dropdown-filter')],
    ['Model, from an option Tab reached', models, 'add-model', () => {
      const option = document.querySelector('.p-dropdown-panel li[role="option"]');
      act(() => option.focus());
      return option;
    }],
    ['Provider', models, 'add-prov', () => document.getElementById('add-prov')],
    ['Output type', models, 'add-modality', () => document.getElementById('add-modality')],
    ['the kind of provider', providers, 'p-kind', () => document.getElementById('p-kind')],
  ])('%s: Escape closes the list and gives the focus back to the drop-down', (_name, dialog, id, inList) => {
    act(() => root.render(dialog()));
    open(id);
    act(() => inList().dispatchEvent(key('Escape')));
    expect(listOpen()).toBe(false);
    expect(document.activeElement).toBe(document.getElementById(id));
    expect(onHide).not.toHaveBeenCalled();
    act(() => document.activeElement.dispatchEvent(key('Escape')));
    expect(onHide).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['the single match', 'claude', 'claude-3'],
    ['the first of several matches', 'gpt', 'gpt-4'],
    ['a match of the value', 'mini', 'gpt-4-mini'],
    ['nothing when none matches', 'zzz', undefined],
  ])('Enter in the Model search picks %s', (_name, text, picked) => {
    act(() => root.render(models()));
    open('add-model');
    const search = document.querySelector('.p-dropdown-filter');
    act(() => type(search, text));
    act(() => search.dispatchEvent(key('Enter')));
    expect(onChange.mock.calls.map(([patch]) => patch.modelId)).toEqual(picked ? [picked] : []);
    expect(listOpen()).toBe(!picked);
    expect(onHide).not.toHaveBeenCalled();
  });

  // The list follows each key of its search in that key's own render (no timer), and the box keeps showing
  // the chosen model, its clear button and its hidden select whatever the search leaves in the list; closing
  // the list ends the search.
  test.each([
    ['keeps the chosen model', 'four', ['GPT Four (gpt-4)', 'GPT Four Mini (gpt-4-mini)'], null],
    ['leaves the chosen model out', 'claude', ['Claude (claude-3)'], null],
    ['matches nothing', 'zzz', [], 'No results found'],
  ])('a search that %s', (_name, text, rows, empty) => {
    act(() => root.render(models('gpt-4')));
    open('add-model');
    const search = document.querySelector('.p-dropdown-filter');
    act(() => type(search, text));
    const panel = document.querySelector('.p-dropdown-panel');
    expect([...panel.querySelectorAll('li[role="option"]')].map((li) => li.textContent)).toEqual(rows);
    expect(panel.textContent.includes('No results found')).toBe(empty !== null);
    const box = document.getElementById('add-model').closest('.p-dropdown');
    const label = box.querySelector('.p-dropdown-label');
    expect(label.textContent).toBe('GPT Four (gpt-4)');
    expect(label.classList.contains('p-placeholder')).toBe(false);
    // The library marks the label empty when the chosen option is not in its list; the box keeps it shown.
    expect(box.classList.contains(styles.chosenHidden)).toBe(label.classList.contains('p-dropdown-label-empty'));
    expect(box.querySelector('.p-dropdown-clear-icon')).not.toBeNull();

    act(() => search.dispatchEvent(key('Escape')));
    expect(listOpen()).toBe(false);
    expect(label.textContent).toBe('GPT Four (gpt-4)');
    expect(box.classList.contains(styles.chosenHidden)).toBe(false);
    expect(box.querySelector('select option').textContent).toBe('GPT Four (gpt-4)');
    open('add-model');
    expect(document.querySelector('.p-dropdown-filter').value).toBe('');
    expect(document.querySelectorAll('.p-dropdown-panel li[role="option"]')).toHaveLength(MODELS.length);
  });

  // While a search matches nothing the library draws no clear button; the box's own is the library's twin.
  test.each([
    ['a press', (icon) => icon.dispatchEvent(new Event('pointerup', { bubbles: true }))],
    ['Enter', (icon) => icon.dispatchEvent(key('Enter'))],
    ['Space', (icon) => icon.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space', bubbles: true, cancelable: true }))],
  ])('the clear button while a search matches nothing clears the model by %s', (_name, use) => {
    act(() => root.render(models('gpt-4')));
    open('add-model');
    const twin = (icon) => ({ tag: icon.tagName, cls: icon.getAttribute('class'), label: icon.getAttribute('aria-label'),
      tab: icon.getAttribute('tabindex'), section: icon.dataset.pcSection });
    const library = twin(document.querySelector('.p-dropdown-clear-icon'));
    act(() => type(document.querySelector('.p-dropdown-filter'), 'zzz'));
    const icon = document.querySelector('.p-dropdown-clear-icon');
    expect(twin(icon)).toEqual(library);
    expect(library.label).toBeTruthy();
    act(() => use(icon));
    expect(onChange.mock.calls.map(([patch]) => patch.modelId)).toEqual([null]);
  });

  // Opening the list focuses the chosen option's row; a key in the search starts the list anew, so the row at
  // that place in the new list is not taken for the user's choice.
  test('after a search, no row is focused and Enter picks the first match', () => {
    act(() => root.render(models('gpt-4-mini')));
    open('add-model');
    expect(document.querySelector('li[data-p-focused="true"]')?.textContent).toBe('GPT Four Mini (gpt-4-mini)');
    const search = document.querySelector('.p-dropdown-filter');
    act(() => type(search, 'gemini'));
    expect(document.querySelector('li[data-p-focused="true"]')).toBeNull();
    act(() => search.dispatchEvent(key('Enter')));
    expect(onChange.mock.calls.map(([patch]) => patch.modelId)).toEqual(['gemini-pro']);
  });

  test('with nothing chosen the box shows the placeholder, as the library styles it', () => {
    act(() => root.render(models()));
    open('add-model');
    act(() => type(document.querySelector('.p-dropdown-filter'), 'claude'));
    const label = document.getElementById('add-model').closest('.p-dropdown').querySelector('.p-dropdown-label');
    expect(label.textContent).toBe('Type to search models');
    expect(label.classList.contains('p-placeholder')).toBe(true);
  });
});

// The search's rows, from the options' search texts made once, are the rows the library's own search gives.
describe('matching', () => {
  const lists = {
    objects: { options: [{ label: 'Café Crème', value: 'cafe-1' }, { label: 'GPT Four', value: 4 },
      { label: null, value: 'nameless' }, { label: 'ÆON Über', value: 'aeon' }], filterBy: 'label,value' },
    'by label alone': { options: [{ label: 'Alpha', value: 'zzz' }, { label: 'Beta', value: 'alpha' }] },
    strings: { options: ['Ångström', 'angle', 'Tangent'] },
  };
  const texts = ['cafe', 'CAFÉ', ' crè ', '', '  ', '4', 'aeon', 'æ', 'uber', 'zzz', 'ang', 'nameless', 'x'];
  test.each(Object.entries(lists))('%s', (_name, props) => {
    const fields = props.filterBy ? props.filterBy.split(',') : ['label'];
    const prepared = prepare(props);
    for (const text of texts) {
      const library = text === '' ? props.options
        : FilterService.filter(props.options, fields, text.trim().toLocaleLowerCase(), 'contains');
      expect(matching(props, text, prepared), JSON.stringify(text)).toEqual(library);
    }
  });
});

// The list's place and height, given where the drop-down, the dialog's buttons and the viewport are.
describe('fitList', () => {
  const rect = (top, height, left = 100, width = 300) => ({
    top, bottom: top + height, left, right: left + width, width, height, x: left, y: top,
  });
  // A dialog with a drop-down at `box` and buttons at `buttons`; the list's chrome (its search) is 40 high
  // and its rows want `rows` (at most 200, the library's cap).
  function layout({ box, buttons, rows }) {
    document.body.innerHTML = `<div class="p-dialog"><div class="p-dropdown" id="box"></div>
      ${buttons.map((_, i) => `<button id="b${i}">b</button>`).join('')}</div>
      <div class="p-dropdown-panel" id="panel"><div class="p-dropdown-items-wrapper" id="rows" style="max-height: 200px"></div></div>`;
    const rowsEl = document.getElementById('rows');
    const rowsHeight = () => Math.min(rows, parseFloat(rowsEl.style.maxHeight));
    Object.defineProperty(rowsEl, 'scrollHeight', { value: rows });
    rowsEl.getBoundingClientRect = () => rect(0, rowsHeight());
    document.getElementById('panel').getBoundingClientRect = () => rect(0, 40 + rowsHeight());
    document.getElementById('box').getBoundingClientRect = () => rect(...box);
    buttons.forEach((b, i) => {
      document.getElementById(`b${i}`).getBoundingClientRect = () => rect(...b);
    });
    fitList(document.getElementById('box'), document.getElementById('panel'));
    const panel = document.getElementById('panel');
    return { top: parseFloat(panel.style.top), rowsHeight: parseFloat(rowsEl.style.maxHeight) };
  }

  beforeEach(() => {
    vi.stubGlobal('innerHeight', 800);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    document.body.innerHTML = '';
  });

  test.each([
    ['room below: below, whole', { box: [100, 40], buttons: [[700, 40]], rows: 150 }, { top: 140, rowsHeight: 200 }],
    ['a footer below: below, cut above it', { box: [300, 40], buttons: [[10, 30, 700], [520, 40]], rows: 400 },
      { top: 340, rowsHeight: 520 - 4 - 340 - 40 }],
    ['a footer close below and room above: above, under the header',
      { box: [400, 40], buttons: [[10, 30], [480, 40]], rows: 400 }, { top: 400 - 240, rowsHeight: 200 }],
    ['a button beside the list does not count', { box: [300, 40], buttons: [[350, 40, 500, 80]], rows: 150 },
      { top: 340, rowsHeight: 200 }],
    ['the window bottom counts as a floor: above', { box: [700, 40], buttons: [], rows: 60 },
      { top: 700 - 40 - 60, rowsHeight: 200 }],
  ])('%s', (_name, given, want) => {
    expect(layout(given)).toEqual(want);
  });
});
