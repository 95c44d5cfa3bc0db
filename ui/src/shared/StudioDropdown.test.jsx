import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import ProviderDialog from '../providers/ProviderDialog.jsx';
import SavedModelDialog from '../providers/SavedModelDialog.jsx';
import { fitList } from './StudioDropdown.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const noop = () => {};
const MODELS = [
  { label: 'GPT Four (gpt-4)', value: 'gpt-4' },
  { label: 'GPT Four Mini (gpt-4-mini)', value: 'gpt-4-mini' },
  { label: 'Claude (claude-3)', value: 'claude-3' },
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
