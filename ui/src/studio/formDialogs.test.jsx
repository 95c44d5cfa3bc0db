import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import ProviderDialog from '../providers/ProviderDialog.jsx';
import SavedModelDialog from '../providers/SavedModelDialog.jsx';
import SaveScenarioDialog from '../scenarios/SaveScenarioDialog.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const noop = () => {};
const DIALOGS = [
  ['Add provider', 'p-kind', (visible, onHide) => (
    <ProviderDialog
      visible={visible}
      form={{ id: null, provider_kind: 'openai', name: '', api_key: '', clear_api_key: false }}
      kinds={[{ id: 'openai', label: 'OpenAI' }, { id: 'other', label: 'Other' }]}
      onKindChange={noop}
      onChange={noop}
      onSave={noop}
      onHide={onHide}
    />
  )],
  ['Add model to list', 'add-prov', (visible, onHide) => (
    <SavedModelDialog
      visible={visible}
      editing={false}
      form={{ providerId: 'p-a', modelId: null, modality: 'text', referenceImage: false, referenceAudio: false }}
      providers={[{ id: 'p-a', name: 'A' }, { id: 'p-b', name: 'B' }]}
      catalog={{ entries: [], loading: false, error: null }}
      options={[]}
      onProviderChange={noop}
      onChange={noop}
      onSave={noop}
      onHide={onHide}
    />
  )],
  ['Save Scenario', 's-name', (visible, onHide) => (
    <SaveScenarioDialog
      visible={visible}
      form={{ name: '', description: '' }}
      promptBlank={false}
      onChange={noop}
      onSave={noop}
      onHide={onHide}
    />
  )],
];

const escape = () => new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true });

describe('form dialogs close on Escape', () => {
  let container;
  let root;
  let stopProbe = noop;

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });

  afterEach(() => {
    stopProbe();
    act(() => root.unmount());
    container.remove();
  });

  // The person presses Escape as soon as the first field has the focus: the dialog's content has just mounted.
  test.each(DIALOGS)('"%s": an Escape pressed the moment the first field takes the focus closes it, once',
    (header, firstField, dialog) => {
      const onHide = vi.fn();
      const probe = (event) => {
        if (event.target.id === firstField) event.target.dispatchEvent(escape());
      };
      document.addEventListener('focusin', probe);
      stopProbe = () => document.removeEventListener('focusin', probe);
      act(() => root.render(dialog(false, onHide)));
      act(() => root.render(dialog(true, onHide)));
      expect(document.querySelector('.p-dialog-title').textContent).toBe(header);
      expect(document.activeElement.id).toBe(firstField);
      expect(onHide).toHaveBeenCalledTimes(1);

      // Hidden, it no longer listens.
      act(() => root.render(dialog(false, onHide)));
      act(() => document.body.dispatchEvent(escape()));
      expect(onHide).toHaveBeenCalledTimes(1);
    });

  test.each(DIALOGS.slice(0, 2))('"%s": Escape in its open list closes the list only; the next one closes the dialog',
    (header, firstField, dialog) => {
      const onHide = vi.fn();
      act(() => root.render(dialog(false, onHide)));
      act(() => root.render(dialog(true, onHide)));
      const field = document.getElementById(firstField);
      const listOpen = () => field.closest('.p-dropdown').querySelector('[aria-expanded="true"]') !== null;
      act(() => field.closest('.p-dropdown').click());
      expect(listOpen()).toBe(true);
      act(() => field.dispatchEvent(escape()));
      expect(listOpen()).toBe(false);
      expect(onHide).not.toHaveBeenCalled();
      act(() => field.dispatchEvent(escape()));
      expect(onHide).toHaveBeenCalledTimes(1);
    });
});
