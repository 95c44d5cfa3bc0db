import { StrictMode, act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import useSavedModelDialog from './useSavedModelDialog.js';
import { ToastContext } from '../shared/toast.jsx';
import { EMPTY_CATALOG_ERROR } from '../providers/providerLogic.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const PROVIDERS = [{ id: 'p-a', name: 'A' }, { id: 'p-b', name: 'B' }];
const SAVED = {
  id: 's1', providerId: 'p-b', modelId: 'kept', displayName: 'Kept Model', modality: 'text',
  referenceImage: false, referenceAudio: false, acceptsFileAttachments: false,
};

// Every catalogue call waits until the test answers it, so replies can arrive in any order.
function fakeShell() {
  const calls = [];
  return {
    calls,
    invoke(cmd, args) {
      if (cmd !== 'provider_list_models') return Promise.reject(`Command ${cmd} not found`);
      return new Promise((resolve, reject) => calls.push({ providerId: args.providerId, resolve, reject }));
    },
  };
}

describe('useSavedModelDialog: the catalogue', () => {
  let container;
  let root;
  let dialog;
  let shell;

  function Hook() {
    dialog = useSavedModelDialog({
      providers: PROVIDERS, savedModels: [SAVED], loadSavedModels: async () => {}, onKeyChanged: () => {}, onKeyRemoved: () => {},
    });
    return null;
  }
  const toast = { show: () => {} };

  beforeEach(() => {
    shell = fakeShell();
    window.__QUILLORY__ = shell;
    container = document.createElement('div');
    root = createRoot(container);
    // As the page renders it.
    act(() => root.render(
      <StrictMode>
        <ToastContext.Provider value={toast}><Hook /></ToastContext.Provider>
      </StrictMode>,
    ));
  });

  afterEach(() => {
    act(() => root.unmount());
    delete window.__QUILLORY__;
  });

  const answer = (i, list) => act(async () => { shell.calls[i].resolve(list); });
  const fail = (i, error) => act(async () => { shell.calls[i].reject(error); });
  const asked = () => shell.calls.map((c) => c.providerId);
  const shown = () => ({ ...dialog.catalog, labels: dialog.options.map((o) => o.label) });

  // Each step is an action on the dialog or an answer to the i-th catalogue call; `asked` is every provider
  // the catalogue was asked for, in order, and `catalog` what the dialog shows at the end.
  const cases = [
    {
      name: 'opening asks once for the first provider and shows its list',
      steps: [['open'], ['answer', 0, [{ id: 'm1', name: 'One' }]]],
      asked: ['p-a'],
      catalog: { loading: false, error: null, labels: ['One (m1)'] },
    },
    {
      name: 'while the call runs the dialog is loading from its first render',
      steps: [['open']],
      asked: ['p-a'],
      catalog: { loading: true, error: null, labels: [] },
    },
    {
      name: 'a reply that comes after Cancel is dropped',
      steps: [['open'], ['hide'], ['answer', 0, [{ id: 'late' }]]],
      asked: ['p-a'],
      catalog: { loading: false, error: null, labels: [] },
    },
    {
      name: 'reopened: the reply of the earlier opening is dropped, the new one shown',
      steps: [['open'], ['hide'], ['open'], ['answer', 1, [{ id: 'new' }]], ['answer', 0, [{ id: 'old' }]]],
      asked: ['p-a', 'p-a'],
      catalog: { loading: false, error: null, labels: ['new'] },
    },
    {
      name: 'switching providers A → B → A shows the last request for A, not B\'s late reply',
      steps: [['open'], ['provider', 'p-b'], ['provider', 'p-a'], ['answer', 2, [{ id: 'a2' }]], ['answer', 1, [{ id: 'b' }]],
        ['answer', 0, [{ id: 'a1' }]]],
      asked: ['p-a', 'p-b', 'p-a'],
      catalog: { loading: false, error: null, labels: ['a2'] },
    },
    {
      name: 'choosing the provider already chosen asks nothing more',
      steps: [['open'], ['provider', 'p-a'], ['answer', 0, [{ id: 'm1' }]]],
      asked: ['p-a'],
      catalog: { loading: false, error: null, labels: ['m1'] },
    },
    {
      name: 'an empty list shows its error text',
      steps: [['open'], ['answer', 0, []]],
      asked: ['p-a'],
      catalog: { loading: false, error: EMPTY_CATALOG_ERROR, labels: [] },
    },
    {
      name: 'editing with a failed catalogue keeps the entry\'s model first, labelled from its display name',
      steps: [['edit'], ['fail', 0, 'API key is required for this provider. Add a key and save.']],
      asked: ['p-b'],
      catalog: { loading: false, error: 'API key is required for this provider. Add a key and save.', labels: ['Kept Model (kept)'] },
    },
  ];

  test.each(cases)('$name', async ({ steps, asked: expectedAsked, catalog }) => {
    for (const [action, ...args] of steps) {
      if (action === 'open') act(() => dialog.open());
      else if (action === 'edit') act(() => dialog.open(SAVED));
      else if (action === 'hide') act(() => dialog.hide());
      else if (action === 'provider') act(() => dialog.changeProvider(args[0]));
      else if (action === 'answer') await answer(args[0], args[1]);
      else if (action === 'fail') await fail(args[0], args[1]);
    }
    expect(asked()).toEqual(expectedAsked);
    const { entries, ...rest } = shown();
    expect(rest).toEqual(catalog);
    expect(Array.isArray(entries)).toBe(true);
  });

  test('the catalogue is asked for in the opening event itself, so the call runs while the dialog renders', () => {
    let askedBeforeRender;
    act(() => {
      dialog.open();
      askedBeforeRender = asked();
    });
    expect(askedBeforeRender).toEqual(['p-a']);
    expect(asked()).toEqual(['p-a']);
  });
});
