import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import PromptStudio from './PromptStudio.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const OPENAI = { id: 'p-open', name: 'Open', provider_kind: 'openai', has_api_key: true };
const MODEL = { id: 's1', providerId: 'p-open', modelId: 'gpt-a', displayName: 'gpt-a', modality: 'text',
  referenceImage: false, referenceAudio: false, acceptsFileAttachments: false, createdAt: '', updatedAt: '' };

// The shell's store commands over memory; `fail` names commands that refuse, `hold` ones that wait for release.
function fakeShell({ session = null, fail = {}, hold = [] } = {}) {
  const calls = [];
  const held = [];
  const scenarios = [];
  const answer = (cmd, fn) => {
    const run = (resolve, reject) => (fail[cmd] ? reject(fail[cmd]) : resolve(fn()));
    return new Promise((resolve, reject) => {
      if (hold.includes(cmd)) held.push(() => run(resolve, reject));
      else run(resolve, reject);
    });
  };
  return {
    calls,
    held,
    scenarios,
    saves: () => calls.filter((c) => c.cmd === 'recent_session_save').map((c) => c.args.payload),
    invoke(cmd, args) {
      calls.push({ cmd, args });
      switch (cmd) {
        case 'providers_list': return Promise.resolve([OPENAI]);
        case 'provider_kinds_list': return Promise.resolve([{ id: 'openai', label: 'OpenAI' }]);
        case 'saved_models_list': return Promise.resolve([MODEL]);
        case 'scenarios_list': return answer(cmd, () => scenarios.map((s) => ({ ...s })));
        case 'recent_session_load': return answer(cmd, () => session);
        case 'recent_session_save': return answer(cmd, () => null);
        case 'scenarios_save': return answer(cmd, () => {
          const record = { scenario_id: args.input.scenarioId, name: args.input.name, description: args.input.description,
            tags: args.input.tags, studio_state: args.input.studioState, created_at: 't', updated_at: 't' };
          const at = scenarios.findIndex((s) => s.scenario_id === record.scenario_id);
          if (at >= 0) scenarios[at] = record;
          else scenarios.unshift(record);
          return record;
        });
        case 'scenarios_delete': return answer(cmd, () => null);
        case 'write_bytes_to_downloads':
        case 'download_url_to_downloads': return answer(cmd, () => args.relativePath);
        default: return Promise.reject(`Command ${cmd} not found`);
      }
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
    convertFileSrc: (p) => `qyfile://localhost/${encodeURIComponent(p)}`,
  };
}

const settle = (ms = 60) => act(async () => { await new Promise((r) => setTimeout(r, ms)); });
// The dialog is loaded on its first opening: a busy machine takes longer than one settle for that.
async function dialogShown() {
  const deadline = Date.now() + 10000;
  while (!document.querySelector('.p-dialog-footer') && Date.now() < deadline) await settle(20);
  await settle();
}

function setValue(element, value) {
  const proto = element.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(element, value);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('scenarios and the recent session in the studio', () => {
  let container;
  let root;
  let mounted;

  beforeEach(() => {
    localStorage.clear();
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    mounted = false;
  });

  afterEach(() => {
    if (mounted) act(() => root.unmount());
    container.remove();
    document.body.innerHTML = '';
    delete window.__QUILLORY__;
  });

  const $ = (sel) => document.querySelector(sel);
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const toasts = () => [...document.querySelectorAll('.p-toast-message')].map((m) => m.textContent);
  const headerSave = () => [...document.querySelectorAll('header button')].find((b) => b.textContent.includes('Save Scenario'));

  async function mount(shell) {
    window.__QUILLORY__ = shell;
    act(() => root.render(<PromptStudio />));
    mounted = true;
    await settle();
  }

  async function typePrompt(text) {
    act(() => setValue($('#prompt-main'), text));
    await settle();
  }

  test('a refused save keeps the dialog and its form as they were', async () => {
    const shell = fakeShell({ fail: { scenarios_save: 'disk full' } });
    await mount(shell);
    expect(headerSave().disabled).toBe(true);
    expect(headerSave().title).toBe('Enter a prompt before saving');
    await typePrompt('  A prompt to keep  ');
    expect(headerSave().title).toBe('Save as a new scenario');
    act(() => headerSave().click());
    await dialogShown();
    expect($('#s-name').value).toBe('A prompt to keep');
    act(() => setValue($('#s-desc'), 'desc'));
    await settle();
    const save = () => [...document.querySelectorAll('.p-dialog-footer button')].find((b) => b.textContent.trim() === 'Save');
    await act(async () => save().click());
    await settle();
    expect(toasts().join('|')).toContain('disk full');
    expect($('#s-name').value).toBe('A prompt to keep');
    expect($('#s-desc').value).toBe('desc');

    const input = shell.calls.find((c) => c.cmd === 'scenarios_save').args.input;
    expect(input).toMatchObject({ name: 'A prompt to keep', description: 'desc', tags: [] });
    expect(input.scenarioId).toMatch(/^[0-9a-f-]{36}$/);
    expect('lastRunSnapshot' in input.studioState).toBe(false);
  });

  test('parameters that are not JSON stop the save before anything is written', async () => {
    const shell = fakeShell();
    await mount(shell);
    await typePrompt('Prompt');
    act(() => [...document.querySelectorAll('.p-tabview-nav a')].find((a) => a.textContent === 'Model params').click());
    await settle();
    act(() => setValue($('#model-params'), '{oops'));
    await settle();
    act(() => headerSave().click());
    await dialogShown();
    await act(async () => [...document.querySelectorAll('.p-dialog-footer button')].find((b) => b.textContent.trim() === 'Save').click());
    await settle();
    expect(toasts().join('|')).toContain('Invalid model JSON.');
    expect(shell.calls.filter((c) => /^scenarios_save|_to_downloads$/.test(c.cmd))).toEqual([]);
  });

  test('the autosave waits for the restore, and a pending save is written when the studio goes away', async () => {
    const shell = fakeShell({
      hold: ['recent_session_load'],
      session: { prompt: 'restored', selectedModels: 'not a list', modelSearch: 'gp',
        promptVariants: [{ id: 'a', label: 'A', text: 'restored' }, { id: 'b', label: 'B', text: 'other' }], activeVariantId: 'a' },
    });
    await mount(shell);
    await settle(1500);
    expect(shell.saves()).toEqual([]);
    await act(async () => shell.held.shift()());
    await settle();
    expect($('#prompt-main').value).toBe('restored');
    await typePrompt('restored and typed');
    expect(shell.saves()).toEqual([]);
    act(() => root.unmount());
    mounted = false;
    expect(shell.saves()).toHaveLength(1);
    expect(shell.saves()[0]).toMatchObject({ prompt: 'restored and typed', selectedModels: [], modelSearch: 'gp',
      activeVariantId: 'a', promptVariants: [{ id: 'a', label: 'A', text: 'restored and typed' }, { id: 'b', label: 'B', text: 'other' }] });
  });

  test('a loaded scenario saves in place; deleting it forgets it; reset clears the prompt', async () => {
    const shell = fakeShell();
    await mount(shell);
    await typePrompt('First');
    act(() => headerSave().click());
    await dialogShown();
    await act(async () => [...document.querySelectorAll('.p-dialog-footer button')].find((b) => b.textContent.trim() === 'Save').click());
    await settle();
    expect(toasts().join('|')).toContain('Scenario saved.');
    expect(container.textContent).toContain('Scenario: First');
    expect(headerSave().title).toBe('Save changes to the loaded scenario');
    act(() => headerSave().click());
    await settle();
    expect(toasts().join('|')).toContain('Scenario updated.');
    expect(shell.calls.filter((c) => c.cmd === 'scenarios_save').map((c) => c.args.input.scenarioId))
      .toEqual(Array(2).fill(shell.scenarios[0].scenario_id));

    act(() => document.querySelector('[aria-label="Scenarios"]').click());
    await settle();
    await act(async () => document.querySelector('[aria-label="Delete First"]').click());
    await settle();
    expect(toasts().join('|')).toContain('Deleted.');
    expect(headerSave().title).toBe('Save as a new scenario');

    act(() => button('Reset').click());
    await settle();
    expect($('#prompt-main').value).toBe('');
    expect(toasts().join('|')).toContain('Cleared.');
  });
});
