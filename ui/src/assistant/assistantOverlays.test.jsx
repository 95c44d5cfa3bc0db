import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// Real transitions and several openings per test, on a machine that may be busy.
vi.setConfig({ testTimeout: 120_000 });

// React's own scheduling, as in the page: act() would flush a dialog's show before an answer that closes it
// at once, which hides the fault these tests look for.
globalThis.IS_REACT_ACT_ENVIRONMENT = false;

// The shell, signed out (no stored tokens) or signed in; each assistant call is recorded and, signed out
// or unanswered, never settles.
function fakeShell({ signedIn }) {
  const calls = [];
  window.__QUILLORY__ = {
    settings: {},
    invoke(cmd, args) {
      if (cmd === 'account_tokens_load') {
        return Promise.resolve(signedIn ? { accessToken: 'A', refreshToken: '' } : null);
      }
      if (cmd === 'quill_assistant_invoke') {
        calls.push(args);
        return new Promise(() => {});
      }
      return Promise.reject(`Command ${cmd} not found`);
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
  };
  return calls;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}
// No dialog in its show or hide transition, in two looks a transition's length apart.
const moving = () => document.body.querySelector('[class*="p-dialog-enter"]:not(.p-dialog-enter-done), '
  + '[class*="p-dialog-exit"], .p-component-overlay-leave') !== null;
async function settle() {
  for (let still = 0; still < 2;) {
    await sleep(200);
    still = moving() ? 0 : still + 1;
  }
}

const SIGN_IN = 'Sign in to use Quill Assistant';
const masks = () => [...document.body.querySelectorAll('.p-dialog-mask')];
const titles = () => [...document.body.querySelectorAll('.p-dialog')]
  .map((d) => d.querySelector('.p-dialog-title [title]')?.title ?? d.querySelector('.p-dialog-title').textContent);
const dialogBox = () => document.body.querySelector('.p-dialog');
const buttonIn = (box, label) => [...box.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
const key = (name) => new KeyboardEvent('keydown', { key: name, code: name, bubbles: true, cancelable: true });

// Types into a React-controlled field as a person does: the value changes, then the input event.
function type(field, text) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

const KEY_A = 'p-a::model-a';
const KEY_B = 'p-b::model-b';

describe('the assistant dialogs and the sign-in prompt, as the studio mounts them', () => {
  let container;
  let root;
  let store;
  let calls;

  async function mount({ prompt = 'Draft prompt', selectedModels = [KEY_A] } = {}) {
    vi.resetModules();
    const { default: AssistantOverlays } = await import('../studio/AssistantOverlays.jsx');
    const { ASSISTANT_DIALOG_LOADERS } = await import('../studio/lazyDialogs.js');
    await Promise.all([...Object.values(ASSISTANT_DIALOG_LOADERS).map((load) => load()), import('./SignInPrompt.jsx')]);
    const { default: useAssistantDialogs } = await import('./useAssistantDialogs.js');
    const { createStudioStore, initialStudioState } = await import('../studio/studioStore.jsx');
    const { StudioStoreContext } = await import('../shared/actionStore.jsx');
    const initial = initialStudioState();
    store = createStudioStore({
      ...initial,
      editor: { ...initial.editor, prompt },
      selectedModels,
      providers: [{ id: 'p-a', name: 'A' }, { id: 'p-b', name: 'B' }],
    });
    let dialogs;
    function Studio() {
      dialogs = useAssistantDialogs();
      return <AssistantOverlays dialogs={dialogs} />;
    }
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    root.render(
      <StudioStoreContext.Provider value={store}>
        <Studio />
      </StudioStoreContext.Provider>,
    );
    await until(() => dialogs !== undefined, 'the studio');
    return async (id) => {
      dialogs.open(id);
      await until(() => masks().length > 0, `the ${id} dialog`);
      await settle();
    };
  }

  const openFlags = () => Object.entries(store.getState().assistant.open).filter(([, v]) => v).map(([k]) => k);

  afterEach(() => {
    root?.unmount();
    container?.remove();
    document.body.innerHTML = '';
    delete window.__QUILLORY__;
  });

  describe('signed out, Coach asks at once', () => {
    beforeEach(() => {
      calls = fakeShell({ signedIn: false });
    });

    test.each([
      ['"Maybe later"', (box) => buttonIn(box, 'Maybe later').click()],
      ['Escape', () => document.activeElement.dispatchEvent(key('Escape'))],
      ['a click outside', (box) => {
        const mask = box.closest('.p-dialog-mask');
        mask.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
        mask.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
      }],
    ])('first and later openings: only the sign-in prompt shows, and %s leaves nothing over the studio',
      async (_name, dismiss) => {
        const open = await mount();
        for (let opening = 1; opening <= 3; opening += 1) {
          await open('coach');
          await until(() => titles().includes(SIGN_IN), 'the sign-in prompt');
          await settle();
          expect(openFlags()).toEqual([]);
          expect(titles()).toEqual([SIGN_IN]);
          expect(store.getState().assistant.signIn.operation).toBe('coach');
          dismiss(dialogBox());
          await until(() => !store.getState().assistant.signIn.visible, 'the prompt to close');
          await settle();
          expect(masks()).toEqual([]);
        }
        expect(calls).toEqual([]);
      });
  });

  // Each dialog's first field, its way to the call (`fill` makes the call possible), and its single-line field.
  const FORMS = [
    ['compose', 'Compose with AI', 'qa-compose-task', () => type(document.getElementById('qa-compose-task'), 'Summarise'),
      'qa-compose-tone', 'metaprompt'],
    ['optimize', 'Optimize', 'qa-optimize-target', null, null, null],
    ['coach', 'Coach this prompt', null, null, null, null],
    ['translate', 'Translate syntax', 'qa-translate-from', null, null, null],
    ['variations', 'Generate Variations', 'qa-vary-name-0',
      () => {
        type(document.getElementById('qa-vary-name-0'), 'formal');
        type(document.querySelector('textarea[placeholder^="How should this variant"]'), 'more formal');
      },
      'qa-vary-name-0', 'vary'],
  ];

  describe('signed in, as form dialogs', () => {
    beforeEach(() => {
      calls = fakeShell({ signedIn: true });
    });

    // One test a dialog, so that a slow machine's time is not summed over all five.
    test.each(FORMS)('%s opens, first and later, with the focus in its first field, and Escape closes it',
      async (id, title, first) => {
        const open = await mount();
        for (let opening = 1; opening <= 2; opening += 1) {
          await open(id);
          expect(titles()).toEqual([title]);
          if (first) expect(document.activeElement.id).toBe(first);
          else expect(document.activeElement).toBe(buttonIn(dialogBox(), 'Close'));
          document.activeElement.dispatchEvent(key('Escape'));
          await until(() => openFlags().length === 0, `${id} to close`);
          await settle();
          expect(masks()).toEqual([]);
        }
      });

    test.each([
      ['cohort, the first axis', [KEY_A, KEY_B], 'Accuracy'],
      ['single, the target model', [KEY_A], 'qa-optimize-target'],
    ])('Optimize opening in mode %s focuses that', async (_name, selectedModels, first) => {
      const open = await mount({ selectedModels });
      await open('optimize');
      const focused = document.activeElement;
      expect(focused.id || focused.textContent).toBe(first);
    });

    test.each(FORMS.filter((f) => f[4]))('%s: Enter in its single-line field presses its run button, only when a click could',
      async (id, _title, _first, fill, field, operation) => {
        const open = await mount();
        await open(id);
        const enter = () => document.getElementById(field).dispatchEvent(key('Enter'));
        enter();
        await settle();
        expect(calls).toEqual([]);
        fill();
        await settle();
        enter();
        await until(() => calls.length > 0, 'the call');
        expect(calls.map((c) => c.operation)).toEqual([operation]);
        // Busy now: neither Enter nor the held key's repeats start another.
        enter();
        document.getElementById(field).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', repeat: true, bubbles: true }));
        await settle();
        expect(calls).toHaveLength(1);
      });
  });
});
