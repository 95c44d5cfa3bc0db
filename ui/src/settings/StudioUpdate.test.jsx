import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// The telemetry client is another module's; here only its calls are observed.
const telemetry = vi.hoisted(() => ({ consent: 'denied', events: [] }));
vi.mock('../telemetry/telemetry.js', () => ({
  getTelemetryConsent: () => telemetry.consent,
  setTelemetryConsent: (value) => { telemetry.consent = value; },
  startTelemetry: vi.fn(async () => {}),
  trackEvent: (type, userId, companyId, metadata) => {
    if (telemetry.consent === 'granted') telemetry.events.push({ type, userId, companyId, metadata });
  },
  flushTelemetry: async () => {},
  eraseTelemetry: async () => {},
}));

const { default: AppRoot } = await import('../app/AppRoot.jsx');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const offer = (version, extra = {}) => ({
  currentVersion: '1.0.6', version, date: '2026-03-01T10:00:00Z', body: 'Fixes <b>things</b>', handle: 7, ...extra,
});

// The shell as the studio and the updater see it. Each updater check takes the next answer of `checks`
// (the last one repeats); `install` decides the download-and-install answer.
function fakeShell({ checks = [null], install = () => Promise.resolve(null) } = {}) {
  const calls = [];
  return {
    calls,
    count: (cmd) => calls.filter((c) => c.cmd === cmd).length,
    invoke(cmd, args) {
      calls.push({ cmd, args });
      switch (cmd) {
        case 'plugin:app|version': return Promise.resolve('1.0.6');
        case 'plugin:updater|check': {
          const next = checks.length > 1 ? checks.shift() : checks[0];
          return next instanceof Error ? Promise.reject(next.message) : Promise.resolve(next);
        }
        case 'plugin:updater|download_and_install': return install(args);
        case 'plugin:process|restart': return new Promise(() => {});
        case 'providers_list':
        case 'saved_models_list':
        case 'provider_kinds_list': return Promise.resolve([]);
        default: return Promise.reject(`Command ${cmd} not found`);
      }
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
  };
}

const settle = () => act(async () => { await new Promise((r) => setTimeout(r, 30)); });

describe('the update pill and dialog in the studio', () => {
  let container;
  let root;
  let shell;

  const buttons = () => [...document.querySelectorAll('button')];
  const byText = (text) => buttons().find((b) => b.textContent.trim() === text);
  const pill = () => container.querySelector('header button[title^="Update to "]');
  const dialog = () => [...document.querySelectorAll('.p-dialog')].find((d) => d.textContent.includes('Update available'));
  const toastText = () => document.querySelector('.p-toast')?.textContent ?? '';

  async function start(options) {
    shell = fakeShell(options);
    window.__QUILLORY__ = shell;
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(<AppRoot />));
    // The studio's header appears once its lists have loaded; the check at mount has answered by then.
    await vi.waitFor(async () => {
      await settle();
      expect(container.querySelector('header')).toBeTruthy();
    }, { timeout: 60000 });
    await settle();
  }

  function stop() {
    act(() => root.unmount());
    container.remove();
  }

  async function openDialog() {
    act(() => pill().click());
    // The dialog's module is loaded on this first open.
    await vi.waitFor(async () => {
      await settle();
      expect(dialog()).toBeTruthy();
    }, { timeout: 60000 });
  }

  beforeEach(() => {
    localStorage.clear();
    telemetry.consent = 'denied';
    telemetry.events = [];
  });

  afterEach(() => {
    stop();
    document.body.innerHTML = '';
    delete window.__QUILLORY__;
  });

  test('the pill sits first in the header actions and opens the dialog with the offer as text', async () => {
    await start({ checks: [offer('1.0.7')] });
    const actions = pill().parentElement;
    expect(actions.firstElementChild).toBe(pill());
    expect(pill().title).toBe('Update to 1.0.7 available');
    expect(pill().textContent).toBe('Update 1.0.6 → 1.0.7');
    expect(dialog()).toBeUndefined();

    await openDialog();
    const text = dialog().textContent;
    expect(text).toContain('Quillory Desktop');
    expect(text).toContain(`Released ${new Date('2026-03-01T10:00:00Z').toLocaleDateString()}`);
    expect(text).toContain('The app will download the signed update, install it, and relaunch.');
    // Notes are text, never markup.
    expect(dialog().querySelector('pre').textContent).toBe('Fixes <b>things</b>');
    expect(dialog().querySelector('b')).toBe(null);
  });

  test('an offer without date and notes shows no release line and says there are no notes', async () => {
    await start({ checks: [offer('1.0.7', { date: null, body: null })] });
    await openDialog();
    expect(dialog().textContent).not.toContain('Released');
    expect(dialog().textContent).toContain('No release notes provided.');
  });

  test('closing the dialog by its close icon keeps the pill and dismisses nothing', async () => {
    await start({ checks: [offer('1.0.7')] });
    await openDialog();
    act(() => dialog().querySelector('.p-dialog-header-close').click());
    await settle();
    await vi.waitFor(() => expect(dialog()).toBeUndefined(), { timeout: 60000 });
    expect(pill()).toBeTruthy();
    expect(localStorage.getItem('updater.dismissedVersion')).toBe(null);
  });

  test('"Later" hides the pill; the version stays dismissed over a remount, a newer one is offered again', async () => {
    await start({ checks: [offer('1.0.7')] });
    await openDialog();
    act(() => byText('Later').click());
    await settle();
    expect(pill()).toBe(null);
    expect(localStorage.getItem('updater.dismissedVersion')).toBe('1.0.7');

    // A focus check still finds 1.0.7: no pill.
    act(() => window.dispatchEvent(new Event('focus')));
    await settle();
    expect(pill()).toBe(null);

    stop();
    await start({ checks: [offer('1.0.7')] });
    expect(shell.count('plugin:updater|check')).toBe(1);
    expect(pill()).toBe(null);

    stop();
    await start({ checks: [offer('1.0.8')] });
    expect(pill().title).toBe('Update to 1.0.8 available');
  });

  test.each([
    ['granted', [{ type: 'update_installed', userId: undefined, companyId: undefined, metadata: { fromVersion: '1.0.6', toVersion: '1.0.7' } }]],
    ['denied', []],
  ])('"Install & relaunch" with consent %s installs through the handle, then restarts', async (consent, events) => {
    telemetry.consent = consent;
    await start({ checks: [offer('1.0.7')] });
    await openDialog();
    act(() => byText('Install & relaunch').click());
    await settle();
    const order = shell.calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:updater|download') || c.startsWith('plugin:process'));
    expect(order).toEqual(['plugin:updater|download_and_install', 'plugin:process|restart']);
    expect(shell.calls.find((c) => c.cmd === 'plugin:updater|download_and_install').args).toEqual({ handle: 7 });
    expect(telemetry.events).toEqual(events);
    // The restart is under way: the dialog stays locked.
    expect(byText('Installing…').disabled).toBe(true);
    expect(byText('Later').disabled).toBe(true);
    expect(dialog().querySelector('.p-dialog-header-close')).toBe(null);
  });

  test('a failed install shows the "Update" toast with its text, does not restart, and leaves dialog and pill', async () => {
    let fail;
    await start({
      checks: [offer('1.0.7')],
      install: () => new Promise((resolve, reject) => { fail = reject; }),
    });
    await openDialog();
    act(() => byText('Install & relaunch').click());
    await settle();
    expect(byText('Installing…').disabled).toBe(true);
    // While installing, Escape does not close the dialog.
    act(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true })));
    await settle();
    expect(dialog()).toBeTruthy();

    await act(async () => fail('Signature check failed: the package was changed'));
    await settle();
    expect(shell.count('plugin:process|restart')).toBe(0);
    expect(toastText()).toContain('Update');
    expect(toastText()).toContain('Signature check failed: the package was changed');
    expect(dialog()).toBeTruthy();
    expect(byText('Install & relaunch').disabled).toBe(false);
    expect(byText('Later').disabled).toBe(false);
    expect(pill()).toBeTruthy();
  });
});
