import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { until as waitUntil } from '../shared/testUntil.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const USER = { id: 'u-7', companyID: 'c-3', firstName: 'Ada', lastName: 'Lovelace', email: 'ada@example.org' };

// The shell as the studio sees it, with the account commands answering from `routes` (a value, or a
// function of the arguments that may throw for a failed command).
// The calls of the newest fake shell, for waits that need to see what the studio has asked.
let shellCalls = [];

function fakeShell(routes) {
  const calls = [];
  shellCalls = calls;
  window.__QUILLORY__ = {
    settings: {},
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const fixed = {
        providers_list: [],
        provider_kinds_list: [],
        saved_models_list: [],
        account_tokens_save: null,
        account_tokens_clear: null,
        open_auth_in_browser: null,
      };
      const route = cmd in routes ? routes[cmd] : fixed[cmd];
      if (route === undefined) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(typeof route === 'function' ? route(args) : route);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
  };
  return { calls, count: (cmd) => calls.filter((c) => c.cmd === cmd).length, of: (cmd) => calls.filter((c) => c.cmd === cmd) };
}

describe('the account in the studio', () => {
  let container;
  let root;
  const text = () => container.textContent;
  const button = (label) => [...container.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
  const settle = (ms = 30) => act(() => new Promise((r) => setTimeout(r, ms)));
  // Lazy dialogs load their module on first open: wait for what the test needs.
  async function until(condition) {
    await waitUntil(condition);
    expect(condition()).toBe(true);
  }

  async function mount() {
    vi.resetModules();
    const { default: PromptStudio } = await import('../studio/PromptStudio.jsx');
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    await act(async () => root.render(<PromptStudio />));
    // The session check starts after the first frame and may wait for a module to load: wait until it has
    // asked for the stored tokens, not a fixed time.
    await until(() => shellCalls.some((c) => c.cmd === 'account_tokens_load'));
    await settle();
  }

  beforeEach(() => {
    localStorage.clear();
    // Only the intervals are faked: the credits reload and the token refresh.
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  });
  afterEach(() => {
    act(() => root?.unmount());
    container?.remove();
    vi.useRealTimers();
    delete window.__QUILLORY__;
  });

  test('signed in: the chip shows the balance, credits reload every 60 s, a failed load and refresh sign out', async () => {
    let creditsAnswer = () => ({ currentPlan: 150, purchased: 25.5, total: 175.5 });
    let refreshAnswer = () => ({ accessToken: 'A' });
    const shell = fakeShell({
      account_tokens_load: { accessToken: 'A', refreshToken: 'R' },
      verify_auth_session: { authenticated: true, user: USER },
      fetch_credits_balance: () => creditsAnswer(),
      refresh_auth_token: () => refreshAnswer(),
    });
    await mount();
    const chip = container.querySelector('button[title="Top up credits"]');
    expect(chip.textContent).toBe('$175.50');
    expect(chip.className).toMatch(/creditsChipOk/);
    expect(text()).toContain('Ada Lovelace');
    expect(button('Billing')).toBeTruthy();
    expect(button('Log out')).toBeTruthy();
    expect(shell.count('fetch_credits_balance')).toBe(1);

    creditsAnswer = () => ({ total: 12.5 });
    await act(async () => vi.advanceTimersByTime(60_000));
    await settle();
    expect(shell.count('fetch_credits_balance')).toBe(2);
    expect(container.querySelector('button[title="Top up credits"]').textContent).toBe('$12.50');

    creditsAnswer = () => { throw 'Network error: connection refused'; };
    refreshAnswer = () => { throw 'Network error: connection refused'; };
    await act(async () => vi.advanceTimersByTime(60_000));
    await settle();
    expect(button('Connect')).toBeTruthy();
    expect(text()).toContain('Not signed in');
    // The tokens stay stored for the next start.
    expect(shell.count('account_tokens_clear')).toBe(0);
    // Signed out: the timers stop.
    const loads = shell.count('fetch_credits_balance');
    await act(async () => vi.advanceTimersByTime(180_000));
    expect(shell.count('fetch_credits_balance')).toBe(loads);
  });

  test('signed in: the tokens are refreshed every 25 minutes, and a focus of the window refreshes both', async () => {
    const shell = fakeShell({
      account_tokens_load: { accessToken: 'A', refreshToken: 'R' },
      verify_auth_session: { authenticated: true, user: USER },
      fetch_credits_balance: { total: 50 },
      refresh_auth_token: { accessToken: 'A', refreshToken: 'R' },
    });
    await mount();
    expect(shell.count('refresh_auth_token')).toBe(0);
    await act(async () => vi.advanceTimersByTime(1_499_999));
    expect(shell.count('refresh_auth_token')).toBe(0);
    await act(async () => vi.advanceTimersByTime(1));
    await settle();
    expect(shell.count('refresh_auth_token')).toBe(1);
    expect(shell.of('refresh_auth_token')[0].args).toEqual({ refreshToken: 'R' });
    const loads = shell.count('fetch_credits_balance');
    await act(async () => window.dispatchEvent(new Event('focus')));
    await settle();
    expect(shell.count('refresh_auth_token')).toBe(2);
    expect(shell.count('fetch_credits_balance')).toBe(loads + 1);
  });

  test('first start without tokens: "Checking account..." beside a disabled Connect until the refresh fails', async () => {
    let failRefresh;
    const shell = fakeShell({
      account_tokens_load: null,
      refresh_auth_token: () => new Promise((_, reject) => { failRefresh = () => reject('Refresh failed 401 Unauthorized: '); }),
    });
    await mount();
    expect(text()).toContain('Checking account...');
    expect(button('Connect').disabled).toBe(true);
    expect(shell.count('verify_auth_session')).toBe(0);
    await act(async () => failRefresh());
    await settle();
    expect(text()).not.toContain('Checking account...');
    expect(button('Connect').disabled).toBe(false);
    expect(text()).toContain('Not signed in');
  });

  test('Connect: a failed start shows its text in the status bar; a cancelled sign-in ends silently at once', async () => {
    let startAnswer = () => { throw 'Server error 500 Internal Server Error: down'; };
    const shell = fakeShell({
      account_tokens_load: null,
      refresh_auth_token: () => { throw 'Refresh failed 401 Unauthorized: '; },
      start_desktop_auth: () => startAnswer(),
      poll_desktop_auth: { status: 'pending' },
    });
    await mount();
    await act(async () => button('Connect').click());
    await settle();
    const error = container.querySelector('[title="Server error 500 Internal Server Error: down"]');
    expect(error?.textContent).toBe('Server error 500 Internal Server Error: down');
    expect(button('Connect').disabled).toBe(false);

    startAnswer = () => ({ sessionId: 's', loginUrl: 'http://127.0.0.1:1/login', expiresAt: '' });
    await act(async () => button('Connect').click());
    await settle();
    expect(text()).toContain('Waiting browser...');
    expect(container.querySelector('[title^="Server error"]')).toBeNull();
    await act(async () => button('Cancel').click());
    expect(button('Connect').disabled).toBe(false);
    await settle(50);
    expect(text()).not.toContain('Login cancelled by user');
    expect(shell.count('poll_desktop_auth')).toBe(0);
  });

  test('logout clears the tokens, shows the user signed out even when the backend cannot be reached', async () => {
    const shell = fakeShell({
      account_tokens_load: { accessToken: 'A', refreshToken: 'R' },
      verify_auth_session: { user: USER },
      fetch_credits_balance: { total: 1 },
      logout_auth_session: () => { throw 'Network error: x'; },
    });
    await mount();
    await act(async () => button('Log out').click());
    await settle();
    expect(shell.of('logout_auth_session')[0].args).toEqual({ accessToken: 'A', refreshToken: 'R' });
    expect(shell.count('account_tokens_clear')).toBe(1);
    expect(button('Connect')).toBeTruthy();
  });

  test('the chip opens the top-up page, with Shift the billing page', async () => {
    const shell = fakeShell({
      account_tokens_load: { accessToken: 'A', refreshToken: 'R' },
      verify_auth_session: { user: USER },
      fetch_credits_balance: { total: 0 },
    });
    await mount();
    const chip = container.querySelector('button[title="Top up credits"]');
    expect(chip.className).toMatch(/creditsChipCritical/);
    await act(async () => chip.click());
    await act(async () => chip.dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true })));
    await act(async () => button('Billing').click());
    expect(shell.of('open_auth_in_browser').map((c) => c.args.url)).toEqual([
      'https://www.hollowmere.app/billing/top-up',
      'https://www.hollowmere.app/billing',
      'https://www.hollowmere.app/billing',
    ]);
  });

  test('Coach without a token opens the sign-in prompt naming the operation; with one it lists and applies suggestions', async () => {
    let tokens = null;
    const shell = fakeShell({
      account_tokens_load: () => tokens,
      refresh_auth_token: () => { throw 'Refresh failed 401 Unauthorized: '; },
      verify_auth_session: { user: USER },
      fetch_credits_balance: { total: 30 },
      quill_assistant_invoke: {
        status: 200,
        body: { creditsBurned: 0.5, result: { suggestions: [{ title: 'Be specific', suggestedEdit: 'Better prompt' }, { diff: '+x' }] } },
      },
    });
    await mount();
    const area = container.querySelector('#prompt-main');
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'Draft prompt');
      area.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => button('Coach').click());
    await until(() => document.body.textContent.includes('Sign in to use Quill Assistant'));
    expect(document.body.querySelector('.p-dialog code').textContent).toBe('coach');
    expect(shell.count('quill_assistant_invoke')).toBe(0);

    // "Sign in" runs the browser sign-in and closes the prompt when it ends, here failing, without a message.
    const signIn = [...document.body.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Sign in');
    await act(async () => signIn.click());
    await until(() => !document.body.textContent.includes('Sign in to use Quill Assistant'));
    expect(shell.count('start_desktop_auth')).toBe(1);
    expect(container.querySelector('[title^="Command start_desktop_auth"]')).toBeNull();

    // A new studio with a stored token.
    act(() => root.unmount());
    container.remove();
    document.body.innerHTML = '';
    tokens = { accessToken: 'A', refreshToken: 'R' };
    await mount();
    const area2 = container.querySelector('#prompt-main');
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area2, 'Draft prompt');
      area2.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => button('Coach').click());
    await until(() => document.body.textContent.includes('2 suggestions:'));
    const calls = shell.of('quill_assistant_invoke');
    expect(calls.at(-1).args).toEqual({ accessToken: 'A', operation: 'coach', body: { currentPrompt: 'Draft prompt' } });
    expect(document.body.textContent).toContain('2 suggestions:');
    expect(document.body.textContent).toContain('Used 0.5000 credits.');
    const apply = [...document.body.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Apply this suggestion');
    expect(apply).toHaveLength(1);
    await act(async () => apply[0].click());
    expect(container.querySelector('#prompt-main').value).toBe('Better prompt');
  });
});
