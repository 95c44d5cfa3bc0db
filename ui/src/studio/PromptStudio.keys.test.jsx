import { act, forwardRef } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// Counts the renders of every text field (by its id, else its aria-label), of every dropdown and of the
// studio's frame, passing through to the real components.
const renders = vi.hoisted(() => ({ fields: {}, dropdowns: 0, frame: 0 }));
const counted = vi.hoisted(() => (Real) => {
  const Counted = (props, ref) => {
    const key = props.id || props['aria-label'];
    renders.fields[key] = (renders.fields[key] ?? 0) + 1;
    return <Real ref={ref} {...props} />;
  };
  return Counted;
});
vi.mock('primereact/inputtext', async () => {
  const real = await vi.importActual('primereact/inputtext');
  return { ...real, InputText: forwardRef(counted(real.InputText)) };
});
vi.mock('primereact/inputtextarea', async () => {
  const real = await vi.importActual('primereact/inputtextarea');
  return { ...real, InputTextarea: forwardRef(counted(real.InputTextarea)) };
});
vi.mock('primereact/dropdown', async () => {
  const real = await vi.importActual('primereact/dropdown');
  const Real = real.Dropdown;
  return { ...real, Dropdown: forwardRef((props, ref) => { renders.dropdowns += 1; return <Real ref={ref} {...props} />; }) };
});
vi.mock('./StudioFrame.jsx', async () => {
  const real = await vi.importActual('./StudioFrame.jsx');
  return { ...real, default: (props) => { renders.frame += 1; return real.default(props); } };
});
const { default: PromptStudio } = await import('./PromptStudio.jsx');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

function fakeShell() {
  return {
    invoke(cmd) {
      switch (cmd) {
        case 'providers_list': return Promise.resolve([{ id: 'p-open', name: 'Open', provider_kind: 'openai', has_api_key: true }]);
        case 'provider_kinds_list': return Promise.resolve([{ id: 'openai', label: 'OpenAI' }]);
        case 'saved_models_list': return Promise.resolve([]);
        case 'scenarios_list': return Promise.resolve([]);
        default: return Promise.reject(`Command ${cmd} not found`);
      }
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
  };
}

const settle = () => act(async () => { await new Promise((r) => setTimeout(r, 60)); });

// A key as the field takes it: its new text, then an input event.
function typeInto(element, text) {
  const proto = element.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(element, element.value + text);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

const click = (element) => act(() => element.click());
const byText = (css, text) => [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);
const tab = (label) => click(byText('.p-tabview-nav a', label));

// Each field: how it comes on screen, its selector, the key it counts under, and whether the dropdowns beside it
// must stay as they are (in a dialog they may re-render with the form they belong to).
const FIELDS = [
  ['Evaluator name', () => tab('Model params'), 'input[aria-label="Evaluator name"]', 'Evaluator name', true],
  ['Evaluator value', () => tab('Model params'), 'input[aria-label="Evaluator value"]', 'Evaluator value', true],
  ['Seed', () => tab('Model params'), '#seed-input-desktop', 'seed-input-desktop', true],
  ['Model parameters', () => tab('Model params'), '#model-params', 'model-params', true],
  ['a placeholder value', () => tab('Values'), '#ph-first', 'ph-first', true],
  ['the provider name', async () => {
    await click(document.querySelector('[aria-label="Providers"]'));
    await click(document.querySelector('[aria-label="Add provider"]'));
  }, '#p-name', 'p-name', false],
  ['the provider key', async () => {
    await click(document.querySelector('[aria-label="Providers"]'));
    await click(document.querySelector('[aria-label="Add provider"]'));
  }, '#p-key', 'p-key', false],
  ['the scenario description', () => click(byText('header button', 'Save Scenario')), '#s-desc', 's-desc', false],
];

describe('a key in a studio field', () => {
  let container;
  let root;

  beforeEach(async () => {
    localStorage.clear();
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    window.__QUILLORY__ = fakeShell();
    act(() => root.render(<PromptStudio />));
    await settle();
    act(() => typeInto(document.querySelector('#prompt-main'), 'Ask {{first}} about {{second}}'));
    await settle();
    // The studio's modules load on the first mount: room for a busy machine.
  }, 60000);

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    document.body.innerHTML = '';
    delete window.__QUILLORY__;
  });

  test.each(FIELDS)('%s re-renders that field, not its siblings nor the studio', async (_, open, css, key, dropdownsStay) => {
    await open();
    // The tab's and the dialogs' modules load on first use.
    let field = null;
    for (let i = 0; i < 200 && !field; i += 1) {
      await settle();
      field = document.querySelector(css);
    }
    expect(field).not.toBeNull();
    await settle();
    renders.fields = {};
    renders.dropdowns = 0;
    renders.frame = 0;
    for (const ch of 'kettle') act(() => typeInto(field, ch));
    await settle();
    expect(field.value.endsWith('kettle')).toBe(true);
    expect(renders.fields).toEqual({ [key]: 6 });
    expect(renders.frame).toBe(0);
    if (dropdownsStay) expect(renders.dropdowns).toBe(0);
  }, 60000);
});
