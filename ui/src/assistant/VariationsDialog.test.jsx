import { act, forwardRef } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, test, vi } from 'vitest';

// Counts the renders of every text field, by its id, else the row it sits in and its kind.
const renders = vi.hoisted(() => ({}));
const counted = vi.hoisted(() => (Real, kind) => {
  const Counted = (props, ref) => {
    const key = props.id || `${kind} ${props.placeholder}`;
    renders[key] = (renders[key] ?? 0) + 1;
    return <Real ref={ref} {...props} />;
  };
  return Counted;
});
vi.mock('primereact/inputtext', async () => {
  const real = await vi.importActual('primereact/inputtext');
  return { ...real, InputText: forwardRef(counted(real.InputText, 'input')) };
});
vi.mock('primereact/inputtextarea', async () => {
  const real = await vi.importActual('primereact/inputtextarea');
  return { ...real, InputTextarea: forwardRef(counted(real.InputTextarea, 'area')) };
});

globalThis.IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 120_000 });

const { default: VariationsDialog } = await import('./VariationsDialog.jsx');
const { createStudioStore, initialStudioState } = await import('../studio/studioStore.jsx');
const { StudioStoreContext } = await import('../shared/actionStore.jsx');

function typeInto(field, text) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, field.value + text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}
const settle = () => act(async () => { await new Promise((r) => setTimeout(r, 60)); });

let root;
let container;
afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  document.body.innerHTML = '';
  delete window.__QUILLORY__;
});

test('a key in one variation re-renders that field alone, not the other rows', async () => {
  window.__QUILLORY__ = {
    settings: {},
    invoke: () => Promise.reject('Command not found'),
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
  };
  const initial = initialStudioState();
  const store = createStudioStore({ ...initial, editor: { ...initial.editor, prompt: 'Draft prompt' } });
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  act(() => root.render(
    <StudioStoreContext.Provider value={store}>
      <VariationsDialog visible onClose={() => {}} onSignInNeeded={() => {}} />
    </StudioStoreContext.Provider>,
  ));
  await settle();
  const add = [...document.body.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Add variation');
  act(() => add.click());
  act(() => add.click());
  await settle();
  const name = document.getElementById('qa-vary-name-0');
  expect(document.getElementById('qa-vary-name-2')).not.toBeNull();
  for (const key of Object.keys(renders)) delete renders[key];
  for (const ch of 'kettle') act(() => typeInto(name, ch));
  await settle();
  expect(name.value).toBe('kettle');
  expect(renders).toEqual({ 'qa-vary-name-0': 6 });
  // The counter still follows what the rows hold.
  const area = document.body.querySelector('textarea');
  for (const ch of 'tea') act(() => typeInto(area, ch));
  await settle();
  expect(document.body.textContent).toContain('1 of 5 variations described');
});
