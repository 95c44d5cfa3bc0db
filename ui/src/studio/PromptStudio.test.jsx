import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { until } from '../shared/testUntil.js';
import PromptStudio from './PromptStudio.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const OPENAI = { id: 'p-open', name: 'Open', provider_kind: 'openai', has_api_key: true };
const FAL = { id: 'p-fal', name: 'Fal', provider_kind: 'fal', has_api_key: true };
const saved = (id, providerId, modelId, flags = {}) => ({
  id, providerId, modelId, displayName: modelId, modality: 'text', referenceImage: false, referenceAudio: false,
  acceptsFileAttachments: false, createdAt: '', updatedAt: '', ...flags,
});

// A stand-in for the shell: answers the list and store commands at once (or, for the commands in `hold`, when
// released) and holds every chat call until released. `calls` logs every command in order.
function fakeShell({ providers = [OPENAI, FAL], savedModels = [], catalogs = {}, hold = [] } = {}) {
  const scenarios = [];
  const chats = [];
  const catalogCalls = [];
  const calls = [];
  const held = [];
  let made = 0;
  const reply = (cmd, answer) => {
    const run = (resolve, reject) => {
      try {
        resolve(answer());
      } catch (error) {
        reject(error);
      }
    };
    if (!hold.includes(cmd)) return new Promise(run);
    return new Promise((resolve, reject) => held.push({ cmd, release: () => run(resolve, reject) }));
  };
  const shell = {
    chats,
    catalogCalls,
    calls,
    held,
    providers,
    savedModels,
    dialogAnswer: null,
    count: (cmd) => calls.filter((c) => c.cmd === cmd).length,
    invoke(cmd, args) {
      calls.push({ cmd, args });
      switch (cmd) {
        case 'providers_list': return reply(cmd, () => providers.map((p) => ({ ...p })));
        case 'provider_kinds_list': return Promise.resolve([{ id: 'openai', label: 'OpenAI' }, { id: 'fal', label: 'fal.ai' }]);
        case 'saved_models_list': return reply(cmd, () => savedModels.map((m) => ({ ...m })));
        case 'providers_upsert': return reply(cmd, () => {
          made += 1;
          const record = { id: `p-made-${made}`, name: args.input.name, provider_kind: args.input.providerKind,
            has_api_key: !!args.input.apiKey };
          providers.push(record);
          return record;
        });
        case 'saved_models_add': return reply(cmd, () => {
          const { input } = args;
          if (savedModels.some((m) => m.providerId === input.providerId && m.modelId === input.modelId)) {
            throw 'This model is already in your list.';
          }
          made += 1;
          const record = saved(`s-made-${made}`, input.providerId, input.modelId, input);
          savedModels.push(record);
          return record;
        });
        case 'saved_models_remove': return reply(cmd, () => {
          const at = savedModels.findIndex((m) => m.id === args.id);
          if (at >= 0) savedModels.splice(at, 1);
          return null;
        });
        case 'scenarios_list': return reply(cmd, () => scenarios.map((r) => ({ ...r })));
        case 'scenarios_save': return reply(cmd, () => {
          const { input } = args;
          const record = { scenario_id: input.scenarioId, name: input.name, description: input.description,
            tags: input.tags, studio_state: input.studioState, created_at: '', updated_at: '' };
          scenarios.splice(0, scenarios.length, ...scenarios.filter((r) => r.scenario_id !== input.scenarioId), record);
          return record;
        });
        case 'plugin:dialog|open': return Promise.resolve(shell.dialogAnswer);
        case 'read_file_bytes': return Promise.resolve([137, 80, 78, 71]);
        case 'provider_list_models': {
          let settle;
          const p = new Promise((resolve) => { settle = resolve; });
          catalogCalls.push({ providerId: args.providerId, answer: () => settle(catalogs[args.providerId] || []) });
          return p;
        }
        case 'chat_completion_invoke': {
          let resolve;
          let reject;
          const p = new Promise((res, rej) => { resolve = res; reject = rej; });
          chats.push({ input: args.input, resolve, reject });
          return p;
        }
        default: return Promise.reject(`Command ${cmd} not found`);
      }
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
    convertFileSrc: (p) => `qyfile://localhost/${encodeURIComponent(p)}`,
  };
  return shell;
}

const settle = () => act(async () => { await new Promise((r) => setTimeout(r, 60)); });

function setValue(element, value) {
  const proto = element.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(element, value);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('PromptStudio', () => {
  let container;
  let root;

  beforeEach(() => {
    localStorage.clear();
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    document.body.innerHTML = '';
    delete window.__QUILLORY__;
  });

  const $ = (sel) => container.querySelector(sel);
  const buttonNamed = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const runButton = () => [...container.querySelectorAll('button')].find((b) => /^(Run|Running)/.test(b.textContent.trim()));
  const tick = (key) => act(() => { $(`[data-model-key="${key}"] label`).click(); });
  const editorTab = (name) => [...container.querySelectorAll('.p-tabview-nav a')].find((a) => a.textContent === name);
  const activeEditorTab = () => container.querySelector('.p-tabview-nav [role="tab"][aria-selected="true"]')?.textContent;
  const toasts = () => [...document.querySelectorAll('.p-toast-message')].map((m) => m.textContent);
  const dialogButton = (text) => [...document.querySelectorAll('.p-dialog-footer button')]
    .find((b) => b.textContent.trim() === text);

  async function mount(shell) {
    window.__QUILLORY__ = shell;
    act(() => root.render(<PromptStudio />));
    await settle();
  }

  async function typePrompt(text) {
    act(() => setValue($('#prompt-main'), text));
    await settle();
  }

  test('two variants × two models: every job at once, a double press sends nothing more, replies in any order', async () => {
    const shell = fakeShell({ savedModels: [saved('s1', 'p-open', 'gpt-a'), saved('s2', 'p-open', 'gpt-b')] });
    await mount(shell);
    tick('p-open::gpt-a');
    tick('p-open::gpt-b');
    await typePrompt('Hello {{who}}');
    act(() => buttonNamed('+ Add variant').click());
    await typePrompt('Bye {who}');
    expect(runButton().textContent).toContain('Run · 2×2 = 4');

    act(() => { runButton().click(); runButton().click(); });
    await settle();
    expect(shell.chats).toHaveLength(4);
    act(() => { runButton().click(); });
    await settle();
    expect(shell.chats).toHaveLength(4);
    expect(shell.chats.map((c) => `${c.input.modelId}:${c.input.messages[0].content}`)).toEqual([
      'gpt-a:Hello ', 'gpt-b:Hello ', 'gpt-a:Bye ', 'gpt-b:Bye ',
    ]);
    expect(runButton().textContent).toContain('Running…');

    // Last first; one failure shows its text.
    await act(async () => {
      shell.chats[3].resolve({ text: 'four', latency_ms: 2350 });
      shell.chats[2].reject('chat failed (500 Internal Server Error): boom');
      shell.chats[1].resolve({ text: 'two', latency_ms: 20 });
      shell.chats[0].resolve({ text: 'one', latency_ms: 10 });
    });
    await settle();
    const cell = (v, k) => $(`td[data-variant-id="${v}"][data-model-key="${k}"]`);
    expect(cell('v1', 'p-open::gpt-a').textContent).toContain('one');
    expect(cell('v2', 'p-open::gpt-b').textContent).toContain('four');
    expect(cell('v2', 'p-open::gpt-b').textContent).toContain('2.35s');
    expect(cell('v2', 'p-open::gpt-a').dataset.status).toBe('failed');
    expect(cell('v2', 'p-open::gpt-a').textContent).toContain('chat failed (500 Internal Server Error): boom');
    expect(runButton().textContent).toContain('Run · 2×2 = 4');
    expect(document.body.textContent).toContain('3 ok, 1 failed.');
  });

  test('a reply that cannot be processed fails its job and never leaves the run stuck', async () => {
    const shell = fakeShell({ savedModels: [saved('s1', 'p-open', 'gpt-a'), saved('s2', 'p-open', 'gpt-b')] });
    await mount(shell);
    tick('p-open::gpt-a');
    tick('p-open::gpt-b');
    await typePrompt('Hello');
    act(() => runButton().click());
    await settle();
    expect(shell.chats).toHaveLength(2);
    const poisoned = { latency_ms: 3, get text() { throw new Error('reply could not be read'); } };
    await act(async () => {
      shell.chats[0].resolve(poisoned);
      shell.chats[1].resolve({ text: 'fine', latency_ms: 4 });
    });
    await settle();
    expect(runButton().textContent.trim()).toBe('Run');
    expect(runButton().disabled).toBe(false);
    const tabs = [...container.querySelectorAll('[role="tab"][data-status]')].map((t) => t.dataset.status);
    expect(tabs).toEqual(['failed', 'completed']);
    act(() => container.querySelector('[role="tab"][data-status="failed"]').click());
    expect(container.textContent).toContain('reply could not be read');
    expect(document.body.textContent).toContain('1 ok, 1 failed.');
  });

  test('evaluators stay home and only the fal.ai request carries the chosen file', async () => {
    const shell = fakeShell({
      savedModels: [saved('s1', 'p-open', 'gpt-a'), saved('s2', 'p-fal', 'fal-ai/any-llm', { acceptsFileAttachments: true })],
    });
    await mount(shell);
    tick('p-open::gpt-a');
    tick('p-fal::fal-ai/any-llm');
    await settle();
    expect($('[aria-label="fal.ai inputs"]')).not.toBeNull();
    shell.dialogAnswer = '/tmp/ref.png';
    await act(async () => buttonNamed('Choose file…').click());
    await settle();
    expect($('[aria-label="fal.ai inputs"]').textContent).toContain('ref.png');
    expect(buttonNamed('Change…')).toBeTruthy();

    await typePrompt('Describe');
    // The parameters text lives on the Model params tab; set it through that tab.
    act(() => [...container.querySelectorAll('.p-tabview-nav a')].find((a) => a.textContent === 'Model params').click());
    await settle();
    act(() => setValue($('#model-params'), '{"temperature":0.5,"evaluators":[{"type":"contains","text":"ok"}]}'));
    await settle();
    act(() => runButton().click());
    await settle();
    expect(shell.chats).toHaveLength(2);
    const [open, fal] = shell.chats.map((c) => c.input);
    expect(open.parameters).toEqual({ temperature: 0.5 });
    expect(fal.parameters).toEqual({ temperature: 0.5, input: { file: 'data:image/png;base64,iVBORw==' } });
    await act(async () => {
      shell.chats[0].resolve({ text: 'ok then', latency_ms: 5 });
      shell.chats[1].resolve({ text: 'nope', latency_ms: 6, fal_raw_json: '{"output":"nope"}' });
    });
    await settle();
    expect($('[data-field="evaluation"]').textContent).toBe('Passed');
  });

  test('a catalogue reply for a provider no longer chosen is dropped', async () => {
    const shell = fakeShell({ catalogs: { 'p-open': [{ id: 'late-model', name: 'Late' }], 'p-fal': [{ id: 'fal-model', name: 'Fal Model' }] } });
    await mount(shell);
    act(() => $('[aria-label="Add model"]').click());
    await settle();
    expect(shell.catalogCalls.map((c) => c.providerId)).toEqual(['p-open']);
    // Switch the provider while the first list is still loading.
    act(() => document.querySelector('#add-prov').closest('.p-dropdown').click());
    await settle();
    act(() => [...document.querySelectorAll('li[role="option"]')].find((li) => li.textContent === 'Fal').click());
    await settle();
    expect(shell.catalogCalls.map((c) => c.providerId)).toEqual(['p-open', 'p-fal']);
    await act(async () => shell.catalogCalls[1].answer());
    await act(async () => shell.catalogCalls[0].answer());
    await settle();
    act(() => document.querySelector('#add-model').closest('.p-dropdown').click());
    await settle();
    const options = [...document.querySelectorAll('li[role="option"]')].map((li) => li.textContent);
    expect(options).toEqual(['Fal Model (fal-model)']);
  });
  test('a provider save shows the loading screen however fast the reload answers; the editor comes back on its first tab with its state', async () => {
    const shell = fakeShell({ savedModels: [saved('s1', 'p-open', 'gpt-a')] });
    await mount(shell);
    tick('p-open::gpt-a');
    await typePrompt('Keep {{me}}');
    act(() => runButton().click());
    await settle();
    await act(async () => shell.chats[0].resolve({ text: 'kept answer', latency_ms: 7 }));
    await settle();
    act(() => editorTab('Model params').click());
    await settle();
    expect(activeEditorTab()).toBe('Model params');

    // Every node the studio ever shows, so a loading screen that was in the page for one commit still counts.
    const shown = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) shown.push(n.textContent || '');
    });
    observer.observe(container, { childList: true, subtree: true });
    act(() => $('[aria-label="Providers"]').click());
    act(() => $('[aria-label="Add provider"]').click());
    await settle();
    // The save and the reload both answer inside one act scope, before React may render: the loading flag goes
    // up and down again in the same batch, as on a busy machine when the reply beats the next render.
    await act(async () => {
      dialogButton('Save').click();
      await new Promise((r) => setTimeout(r, 20));
    });
    await settle();
    observer.disconnect();

    expect(shell.count('providers_upsert')).toBe(1);
    expect(shown.some((text) => text.includes('Loading workspace…'))).toBe(true);
    expect(container.textContent).not.toContain('Loading workspace…');
    expect(toasts().some((t) => t.includes('Saved.'))).toBe(true);
    expect(activeEditorTab()).toBe('Prompt');
    expect($('#prompt-main').value).toBe('Keep {{me}}');
    expect(container.textContent).toContain('Multi-model run · 1 model(s) selected');
    expect([...container.querySelectorAll('[role="tab"][data-status]')].map((t) => t.dataset.status)).toEqual(['completed']);
    expect(container.textContent).toContain('kept answer');
    act(() => $('[aria-label="Models"]').click());
    expect($('[data-model-key="p-open::gpt-a"] input[type="checkbox"]').checked).toBe(true);
  });

  test('"Save" of "Add provider" pressed twice sends one request and stays busy until it has answered', async () => {
    const shell = fakeShell({ hold: ['providers_upsert'] });
    await mount(shell);
    act(() => $('[aria-label="Providers"]').click());
    act(() => $('[aria-label="Add provider"]').click());
    await settle();
    act(() => { dialogButton('Save').click(); dialogButton('Save').click(); });
    await settle();
    expect(shell.count('providers_upsert')).toBe(1);
    expect(dialogButton('Save').disabled).toBe(true);
    expect(dialogButton('Save').querySelector('.p-button-loading-icon')).not.toBeNull();
    act(() => dialogButton('Save').click());
    await act(async () => shell.held[0].release());
    await settle();
    expect(shell.count('providers_upsert')).toBe(1);
    expect(shell.providers.filter((p) => p.name === 'OpenAI')).toHaveLength(1);
    expect(toasts().filter((t) => t.includes('Saved.'))).toHaveLength(1);
  });

  test('the saved-model dialog saves once and "Remove" removes once, however quickly pressed twice', async () => {
    const shell = fakeShell({ catalogs: { 'p-open': [{ id: 'gpt-a', name: 'GPT A' }] } });
    await mount(shell);
    act(() => $('[aria-label="Add model"]').click());
    await settle();
    await act(async () => shell.catalogCalls[0].answer());
    await settle();
    act(() => document.querySelector('#add-model').closest('.p-dropdown').click());
    await settle();
    act(() => [...document.querySelectorAll('li[role="option"]')].find((li) => li.textContent === 'GPT A (gpt-a)').click());
    await settle();
    await act(async () => { dialogButton('Save').click(); dialogButton('Save').click(); });
    await settle();
    expect(shell.count('saved_models_add')).toBe(1);
    expect(toasts().filter((t) => t.includes('Model saved to your list.'))).toHaveLength(1);
    expect(toasts().some((t) => t.includes('already in your list'))).toBe(false);
    expect(shell.savedModels.map((m) => m.modelId)).toEqual(['gpt-a']);

    const remove = () => $('[aria-label="Remove GPT A"]');
    await act(async () => { remove().click(); remove().click(); });
    await settle();
    expect(shell.count('saved_models_remove')).toBe(1);
    expect(toasts().filter((t) => t.includes('Model removed from list.'))).toHaveLength(1);
    expect(remove()).toBeNull();
  });

  test('a removal in flight shows its button busy and refuses presses', async () => {
    const shell = fakeShell({ savedModels: [saved('s1', 'p-open', 'gpt-a')], hold: ['saved_models_remove'] });
    await mount(shell);
    const remove = () => $('[aria-label="Remove gpt-a"]');
    act(() => remove().click());
    await settle();
    expect(remove().disabled).toBe(true);
    expect(remove().getAttribute('aria-busy')).toBe('true');
    act(() => remove().click());
    await act(async () => shell.held[0].release());
    await settle();
    expect(shell.count('saved_models_remove')).toBe(1);
    expect(remove()).toBeNull();
  });

  // Each control that locks during a run, pressed in the same moment as Run: before the lock is drawn, its
  // handler must refuse on its own.
  const rowLabel = (key) => $(`div[data-model-key="${key}"] label`);
  const lockedControls = [
    ['ticking a model', () => rowLabel('p-open::gpt-b').click()],
    ['unticking a model', () => rowLabel('p-open::gpt-a').click()],
    ['editing a saved model', () => $('[aria-label="Edit gpt-a"]').click()],
    ['removing a saved model', () => $('[aria-label="Remove gpt-b"]').click()],
    ['adding a variant', () => $('[title="Duplicate the current variant"]').click()],
    ['deleting a variant', () => $('[aria-label="Delete variant v2"]').click()],
  ];
  test.each(lockedControls)('%s in the same moment as Run changes nothing; the run sends what it started with', async (_, press) => {
    const shell = fakeShell({ savedModels: [saved('s1', 'p-open', 'gpt-a'), saved('s2', 'p-open', 'gpt-b')] });
    await mount(shell);
    tick('p-open::gpt-a');
    await typePrompt('One');
    act(() => buttonNamed('+ Add variant').click());
    await typePrompt('Two');
    const rows = () => [...container.querySelectorAll('div[data-model-key]')];
    const studio = () => ({
      selected: rows().filter((row) => row.querySelector('input[type="checkbox"]').checked).map((row) => row.dataset.modelKey),
      rows: rows().map((row) => row.dataset.modelKey),
      saved: shell.savedModels.map((m) => m.id),
      variants: [...container.querySelectorAll('span[data-variant-id]')].map((chip) => chip.dataset.variantId),
      dialogs: document.querySelectorAll('.p-dialog').length,
    });
    const before = studio();

    // One act scope: React renders nothing between the two presses, as when both land in one frame.
    act(() => {
      runButton().click();
      press();
    });
    await settle();
    expect(studio()).toEqual(before);
    expect(shell.count('saved_models_remove')).toBe(0);
    expect(shell.catalogCalls).toHaveLength(0);
    expect(shell.chats.map((c) => `${c.input.modelId}:${c.input.messages[0].content}`)).toEqual(['gpt-a:One', 'gpt-a:Two']);

    // Once the run has ended the same press goes through.
    await act(async () => { for (const chat of shell.chats) chat.resolve({ text: 'ok', latency_ms: 1 }); });
    await settle();
    act(() => { press(); });
    await settle();
    expect(studio()).not.toEqual(before);
  });

  const key = (element, name, init = {}) => element.dispatchEvent(
    new KeyboardEvent('keydown', { key: name, code: name, bubbles: true, cancelable: true, ...init }));
  const dialogShown = () => document.querySelector('.p-dialog') !== null;
  async function waitUntil(check) {
    await until(check, 'the dialog');
    expect(check()).toBe(true);
  }

  // The form dialogs open with the focus in their first field, and Escape closes them.
  test.each([
    ['Add provider', 'p-kind', () => {
      act(() => $('[aria-label="Providers"]').click());
      act(() => $('[aria-label="Add provider"]').click());
    }],
    ['Add model to list', 'add-prov', () => act(() => $('[aria-label="Add model"]').click())],
    ['Edit model', 'add-prov', () => act(() => $('[aria-label="Edit gpt-a"]').click())],
    ['Save Scenario', 's-name', async () => {
      await typePrompt('Keep this');
      act(() => buttonNamed('Save Scenario').click());
    }],
  ])('"%s" opens with the focus in its first field and closes on Escape', async (header, firstField, open) => {
    await mount(fakeShell({ savedModels: [saved('s1', 'p-open', 'gpt-a')] }));
    await open();
    await waitUntil(() => document.activeElement?.id === firstField);
    expect(document.querySelector('.p-dialog-title').textContent).toBe(header);
    act(() => { key(document.activeElement, 'Escape'); });
    await waitUntil(() => !dialogShown());
  });

  test('Enter in a field of "Add provider" saves once, held down or pressed twice; not in the kind list', async () => {
    const shell = fakeShell({ hold: ['providers_upsert'] });
    await mount(shell);
    act(() => $('[aria-label="Providers"]').click());
    act(() => $('[aria-label="Add provider"]').click());
    await waitUntil(() => document.activeElement?.id === 'p-kind');
    act(() => { key(document.activeElement, 'Enter'); });
    await settle();
    expect(shell.count('providers_upsert')).toBe(0);

    // Held down on a refusal: one warning, not one per repeat.
    const name = document.getElementById('p-name');
    act(() => setValue(name, ' '));
    act(() => { for (const repeat of [false, true, true]) key(name, 'Enter', { repeat }); });
    await settle();
    expect(toasts().filter((t) => t.includes('Name is required.'))).toHaveLength(1);
    expect(shell.count('providers_upsert')).toBe(0);

    act(() => setValue(name, 'Typed Co'));
    act(() => {
      key(name, 'Enter');
      key(name, 'Enter', { repeat: true });
      key(document.getElementById('p-key'), 'Enter');
    });
    await settle();
    act(() => { key(name, 'Enter', { repeat: true }); });
    expect(shell.count('providers_upsert')).toBe(1);
    expect(shell.calls.find((c) => c.cmd === 'providers_upsert').args.input.name).toBe('Typed Co');
    await act(async () => shell.held[0].release());
    await settle();
    expect(shell.count('providers_upsert')).toBe(1);
    expect(toasts().filter((t) => t.includes('Saved.'))).toHaveLength(1);
  });

  test('Enter in a field of "Save Scenario" saves once, held down or pressed twice, also while the dialog closes', async () => {
    const shell = fakeShell({ hold: ['scenarios_save'] });
    await mount(shell);
    await typePrompt('Keep this');
    act(() => buttonNamed('Save Scenario').click());
    await waitUntil(() => document.activeElement?.id === 's-name');
    const field = (id) => document.getElementById(id);
    act(() => {
      key(field('s-name'), 'Enter');
      key(field('s-name'), 'Enter', { repeat: true });
      key(field('s-desc'), 'Enter');
      key(field('s-tags'), 'Enter');
    });
    await settle();
    expect(shell.count('scenarios_save')).toBe(1);
    expect(shell.calls.find((c) => c.cmd === 'scenarios_save').args.input.name).toBe('Keep this');
    const name = field('s-name');
    await act(async () => {
      shell.held[0].release();
      await new Promise((r) => setTimeout(r, 0));
    });
    // Saved, and the dialog is on its way out with the focus still in its field: Enter saves nothing more.
    expect(toasts().filter((t) => t.includes('Scenario saved.'))).toHaveLength(1);
    expect(name.isConnected).toBe(true);
    act(() => { key(name, 'Enter'); });
    await settle();
    expect(shell.count('scenarios_save')).toBe(1);
    expect(toasts().filter((t) => t.includes('Scenario saved.'))).toHaveLength(1);
  });

  test('placeholders named like object members show empty fields and fill with what was typed', async () => {
    const shell = fakeShell({ savedModels: [saved('s1', 'p-open', 'gpt-a')] });
    await mount(shell);
    tick('p-open::gpt-a');
    const names = ['__proto__', 'constructor', 'toString'];
    await typePrompt('A={{__proto__}} B={{ constructor }} C={toString}');
    act(() => editorTab('Values').click());
    await settle();
    const field = (name) => document.getElementById(`ph-${name}`);
    expect(names.map((name) => field(name)?.value)).toEqual(['', '', '']);
    for (const name of names) act(() => setValue(field(name), `v-${name}`));
    await settle();
    expect(names.map((name) => field(name).value)).toEqual(names.map((name) => `v-${name}`));
    act(() => runButton().click());
    await settle();
    expect(shell.chats[0].input.messages[0].content).toBe('A=v-__proto__ B=v-constructor C=v-toString');
  });
});
