import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { until } from '../shared/testUntil.js';

vi.mock('../studio/PromptStudio.jsx', () => ({
  default: ({ onOpenSettings, updateInfo }) => (
    <div data-testid="studio" data-update={updateInfo ? updateInfo.version : ''}>
      <button type="button" onClick={onOpenSettings}>
        open
      </button>
    </div>
  ),
}));

const { default: AppRoot, UPDATE_CHECK_INTERVAL_MS } = await import('./AppRoot.jsx');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// A stand-in for the shell's bridge object, for this test only.
function fakeShell({ updates = [] } = {}) {
  const handlers = new Map();
  const calls = [];
  const pendingListens = [];
  let holdListen = false;
  const shell = {
    calls,
    unlistened: 0,
    holdListen(on) {
      holdListen = on;
    },
    releaseListens() {
      pendingListens.splice(0).forEach((release) => release());
    },
    emit(event) {
      (handlers.get(event) ?? []).forEach((h) => h({ event, payload: null }));
    },
    invoke(cmd) {
      calls.push(cmd);
      if (cmd === 'plugin:app|version') return Promise.resolve('1.0.6');
      if (cmd === 'plugin:updater|check') {
        const next = updates.length ? updates.shift() : null;
        return next instanceof Error ? Promise.reject(next.message) : Promise.resolve(next);
      }
      return Promise.reject(`Command ${cmd} not found`);
    },
    listen(event, handler) {
      const subscribe = () => {
        if (!handlers.has(event)) handlers.set(event, []);
        handlers.get(event).push(handler);
        return () => {
          shell.unlistened += 1;
          handlers.set(
            event,
            handlers.get(event).filter((h) => h !== handler),
          );
        };
      };
      if (!holdListen) return Promise.resolve(subscribe());
      return new Promise((resolve) => pendingListens.push(() => resolve(subscribe())));
    },
    handlerCount: (event) => (handlers.get(event) ?? []).length,
  };
  return shell;
}

const flush = () => act(async () => {});
// The update check at start waits until the first frame has been drawn.
const firstFrame = async () => {
  await until(() => window.__QUILLORY__.calls.includes('plugin:updater|check'), 'the check at start');
  await flush();
};

// The Settings screen's code arrives on its own; wait (in small steps) until its Back button is there.
async function settingsShown(container) {
  const back = () => [...container.querySelectorAll('button')].find((b) => b.textContent === 'Back to Prompt Studio');
  await until(back, 'the Settings screen');
  return back();
}

describe('AppRoot', () => {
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

  test('the menu event shows Settings once; going back mounts a fresh studio', async () => {
    const shell = fakeShell();
    window.__QUILLORY__ = shell;
    act(() => root.render(<AppRoot />));
    await flush();
    expect(container.querySelector('[data-testid="studio"]')).not.toBe(null);

    act(() => shell.emit('app:open-settings'));
    act(() => shell.emit('app:open-settings'));
    expect(container.querySelector('[data-testid="studio"]')).toBe(null);
    const back = await settingsShown(container);
    expect(back).toBeTruthy();

    act(() => back.click());
    expect(container.querySelector('[data-testid="studio"]')).not.toBe(null);

    act(() => container.querySelector('[data-testid="studio"] button').click());
    expect(container.querySelector('[data-testid="studio"]')).toBe(null);
  });

  test('update checks run at mount and on focus; a failed check clears the offer', async () => {
    const offer = { currentVersion: '1.0.6', version: '1.0.7', date: null, body: 'notes', rawJson: {} };
    const shell = fakeShell({ updates: [offer, new Error('manifest unreachable')] });
    window.__QUILLORY__ = shell;
    act(() => root.render(<AppRoot />));
    await firstFrame();
    const studio = () => container.querySelector('[data-testid="studio"]');
    expect(studio().dataset.update).toBe('1.0.7');

    act(() => window.dispatchEvent(new Event('focus')));
    await flush();
    expect(studio().dataset.update).toBe('');
    expect(shell.calls.filter((c) => c === 'plugin:updater|check')).toHaveLength(2);
  });

  test('a dismissed version is not offered', async () => {
    localStorage.setItem('updater.dismissedVersion', '1.0.7');
    const offer = { currentVersion: '1.0.6', version: '1.0.7' };
    window.__QUILLORY__ = fakeShell({ updates: [offer] });
    act(() => root.render(<AppRoot />));
    await firstFrame();
    expect(container.querySelector('[data-testid="studio"]').dataset.update).toBe('');
  });

  test('the background check runs again every 24 hours from mount, and each answer replaces the last', async () => {
    vi.useFakeTimers();
    try {
      const offer = (version) => ({ currentVersion: '1.0.6', version });
      const shell = fakeShell({ updates: [offer('1.0.7'), null, offer('1.0.8')] });
      window.__QUILLORY__ = shell;
      act(() => root.render(<AppRoot />));
      await flush();
      const checks = () => shell.calls.filter((c) => c === 'plugin:updater|check').length;
      // The check at start waits for the first frame (a fake one, every 1000/60 ms).
      expect(checks()).toBe(0);
      await act(async () => vi.advanceTimersByTime(17));
      const offered = () => container.querySelector('[data-testid="studio"]').dataset.update;
      expect([checks(), offered()]).toEqual([1, '1.0.7']);

      await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS - 1));
      expect(checks()).toBe(1);
      await act(async () => vi.advanceTimersByTime(1));
      expect([checks(), offered()]).toEqual([2, '']);
      await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
      expect([checks(), offered()]).toEqual([3, '1.0.8']);
      expect(UPDATE_CHECK_INTERVAL_MS).toBe(86_400_000);

      // Unmounted, the timer and the focus listener are gone.
      act(() => root.unmount());
      await act(async () => vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS));
      window.dispatchEvent(new Event('focus'));
      expect(checks()).toBe(3);
      root = createRoot(container);
    } finally {
      vi.useRealTimers();
    }
  });

  test('the consent dialog stands beside either screen and stays open across a change of view', async () => {
    const shell = fakeShell();
    window.__QUILLORY__ = shell;
    act(() => root.render(<AppRoot />));
    await flush();
    const consent = () => [...document.querySelectorAll('.p-dialog')]
      .find((d) => d.textContent.includes('Help improve Quillory Desktop?'));
    const first = consent();
    expect(first).toBeTruthy();

    act(() => shell.emit('app:open-settings'));
    await settingsShown(container);
    expect(container.querySelector('[data-testid="studio"]')).toBe(null);
    expect(consent()).toBe(first);
    expect(container.textContent).toContain('No choice made yet — first-launch dialog will ask.');

    const back = [...container.querySelectorAll('button')].find((b) => b.textContent === 'Back to Prompt Studio');
    act(() => back.click());
    await flush();
    expect(consent()).toBe(first);
  });

  test('a subscription that completes after unmount is cancelled at once', async () => {
    const shell = fakeShell();
    shell.holdListen(true);
    window.__QUILLORY__ = shell;
    act(() => root.render(<AppRoot />));
    await flush();
    act(() => root.unmount());
    shell.releaseListens();
    await flush();
    expect(shell.handlerCount('app:open-settings')).toBe(0);
    root = createRoot(container);
  });
});
