import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// Counts the renders of the grid, the models list and the variant bar while passing through to the real
// components.
const renders = vi.hoisted(() => ({ grid: 0, models: 0, variantBar: 0 }));
vi.mock('../prompt/PromptVariantBar.jsx', async () => {
  const real = await vi.importActual('../prompt/PromptVariantBar.jsx');
  const Bar = real.default;
  return { ...real, default: (props) => { renders.variantBar += 1; return <Bar {...props} />; } };
});
vi.mock('../run/VariantModelMatrix.jsx', async () => {
  const real = await vi.importActual('../run/VariantModelMatrix.jsx');
  return { ...real, default: (props) => { renders.grid += 1; return real.default(props); } };
});
vi.mock('../models/ModelsPanel.jsx', async () => {
  const real = await vi.importActual('../models/ModelsPanel.jsx');
  const Body = real.ModelsPanelBody;
  return { ...real, ModelsPanelBody: (props) => { renders.models += 1; return <Body {...props} />; } };
});
const { default: PromptStudio } = await import('./PromptStudio.jsx');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const saved = (id, modelId) => ({
  id, providerId: 'p-open', modelId, displayName: modelId, modality: 'text', referenceImage: false,
  referenceAudio: false, acceptsFileAttachments: false, createdAt: '', updatedAt: '',
});

function fakeShell() {
  const chats = [];
  return {
    chats,
    invoke(cmd, args) {
      switch (cmd) {
        case 'providers_list': return Promise.resolve([{ id: 'p-open', name: 'Open', provider_kind: 'openai', has_api_key: true }]);
        case 'provider_kinds_list': return Promise.resolve([{ id: 'openai', label: 'OpenAI' }]);
        case 'saved_models_list': return Promise.resolve([saved('s1', 'gpt-a'), saved('s2', 'gpt-b')]);
        case 'chat_completion_invoke': return new Promise((resolve) => chats.push({ input: args.input, resolve }));
        default: return Promise.reject(`Command ${cmd} not found`);
      }
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
  };
}

const nextFrame = () => act(() => new Promise((r) => requestAnimationFrame(() => r())));
const settle = () => act(async () => { await new Promise((r) => setTimeout(r, 60)); });

function setValue(element, value) {
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(element, value);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('PromptStudio renders what changed', () => {
  let container;
  let root;
  let shell;
  const $ = (sel) => container.querySelector(sel);
  const button = (re) => [...container.querySelectorAll('button')].find((b) => re.test(b.textContent.trim()));
  const cell = (v, k) => $(`td[data-variant-id="${v}"][data-model-key="${k}"]`);

  beforeEach(async () => {
    localStorage.clear();
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    shell = fakeShell();
    window.__QUILLORY__ = shell;
    act(() => root.render(<PromptStudio />));
    await settle();
    for (const key of ['p-open::gpt-a', 'p-open::gpt-b']) act(() => $(`[data-model-key="${key}"] label`).click());
    act(() => setValue($('#prompt-main'), 'First'));
    act(() => button(/^\+ Add variant$/).click());
    act(() => setValue($('#prompt-main'), 'Second'));
    await settle();
    act(() => button(/^Run/).click());
    await settle();
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    document.body.innerHTML = '';
    delete window.__QUILLORY__;
  });

  test('each reply fills its cell by the next frame while the others still run', async () => {
    expect(shell.chats).toHaveLength(4);
    await act(async () => shell.chats[1].resolve({ text: 'b-one', latency_ms: 5 }));
    await nextFrame();
    expect(cell('v1', 'p-open::gpt-b').dataset.status).toBe('done');
    expect(cell('v1', 'p-open::gpt-a').dataset.status).toBe('running');
    await act(async () => shell.chats[2].resolve({ text: 'a-two', latency_ms: 6 }));
    await nextFrame();
    expect(cell('v2', 'p-open::gpt-a').textContent).toContain('a-two');
    expect(cell('v2', 'p-open::gpt-b').dataset.status).toBe('running');
  });

  test('typing into the prompt re-renders neither the grid, the models list nor the variant bar', async () => {
    await act(async () => { for (const c of shell.chats) c.resolve({ text: 'answer', latency_ms: 1 }); });
    await settle();
    const before = { ...renders };
    for (const text of ['Second!', 'Second!!', 'Second!!!']) act(() => setValue($('#prompt-main'), text));
    await settle();
    expect($('#prompt-main').value).toBe('Second!!!');
    expect(button(/^Run/).textContent).toContain('Run · 2×2 = 4');
    expect(renders).toEqual(before);
    // The active row's header still follows the editor text.
    expect($('tr:nth-child(2) th[scope="row"]').title).toBe('Second!!!');
  });
});
