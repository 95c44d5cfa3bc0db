import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// The shell with a stored access token; each assistant call waits until the test answers it.
function fakeShell() {
  const pending = [];
  window.__QUILLORY__ = {
    settings: {},
    invoke(cmd, args) {
      if (cmd === 'account_tokens_load') return Promise.resolve({ accessToken: 'A', refreshToken: 'R' });
      if (cmd === 'quill_assistant_invoke') return new Promise((resolve, reject) => pending.push({ args, resolve, reject }));
      return Promise.reject(`Command ${cmd} not found`);
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
  };
  return pending;
}

describe('Translate while its call runs', () => {
  let container;
  let root;
  let pending;
  const buttons = () => [...document.body.querySelectorAll('.p-dialog button')];
  const button = (label) => buttons().find((b) => b.textContent.trim() === label);
  const spinners = () => document.body.querySelectorAll('.p-dialog .p-progress-spinner');
  const settle = () => act(() => new Promise((r) => setTimeout(r, 10)));

  async function mount() {
    vi.resetModules();
    const { default: TranslateDialog } = await import('./TranslateDialog.jsx');
    const { createStudioStore, initialStudioState } = await import('../studio/studioStore.jsx');
    const { StudioStoreContext } = await import('../shared/actionStore.jsx');
    const initial = initialStudioState();
    const store = createStudioStore({ ...initial, editor: { ...initial.editor, prompt: 'Draft prompt' } });
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    await act(async () =>
      root.render(
        <StudioStoreContext.Provider value={store}>
          <TranslateDialog visible onClose={() => {}} onSignInNeeded={() => {}} />
        </StudioStoreContext.Provider>,
      ),
    );
  }

  beforeEach(() => {
    pending = fakeShell();
  });
  afterEach(() => {
    act(() => root?.unmount());
    container?.remove();
    document.body.innerHTML = '';
    delete window.__QUILLORY__;
  });

  test.each([
    ['a translation', { status: 200, body: { result: { translatedPrompt: 'Translated prompt text' } } }, 'Translated prompt'],
    ['a refusal', { status: 500, body: { message: 'Backend busy' } }, 'Backend busy'],
  ])('a 32 × 32 spinner shows under the button row until %s arrives', async (_name, answer, shown) => {
    await mount();
    expect(spinners()).toHaveLength(0);
    await act(async () => button('✨ Translate').click());
    await settle();
    expect(pending).toHaveLength(1);
    expect(pending[0].args.operation).toBe('translate-syntax');

    const running = button('Translating…');
    expect(running.disabled).toBe(true);
    expect(running.querySelector('.pi-sparkles')).toBeNull();
    expect(button('Cancel').disabled).toBe(true);
    const [spinner] = spinners();
    expect(spinners()).toHaveLength(1);
    expect([spinner.style.width, spinner.style.height]).toEqual(['32px', '32px']);
    // Its own row, right after the row that holds the buttons.
    expect(spinner.parentElement.previousElementSibling.contains(running)).toBe(true);

    await act(async () => pending[0].resolve(answer));
    await settle();
    expect(spinners()).toHaveLength(0);
    expect(document.body.querySelector('.p-dialog').textContent).toContain(shown);
  });
});
