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

  const render = (visible) => act(() => root.render(
    <SavedModelDialog
      visible={visible}
      editing={false}
      form={form}
      providers={[{ id: 'p-a', name: 'A' }]}
      catalog={{ entries: [], loading: true, error: null }}
      options={[]}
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
