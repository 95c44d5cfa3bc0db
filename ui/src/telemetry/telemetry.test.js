import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// A stand-in for the shell: records every command, answers the install id, and keeps the close listeners.
function fakeShell({ installId = 'install-0001' } = {}) {
  const calls = [];
  const closeHandlers = [];
  window.__QUILLORY__ = {
    settings: { backendBaseUrl: 'http://127.0.0.1:9/v1/quillory' },
    invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === 'telemetry_install_id') {
        return installId instanceof Error ? Promise.reject(installId.message) : Promise.resolve(installId);
      }
      if (cmd === 'telemetry_send_batch') return Promise.resolve(202);
      return Promise.reject(`Command ${cmd} not found`);
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested(handler) {
      closeHandlers.push(handler);
      return Promise.resolve(() => {});
    },
  };
  const batches = () => calls.filter((c) => c.cmd === 'telemetry_send_batch').map((c) => c.args.events);
  return { calls, batches, closeHandlers };
}

async function loadClient() {
  vi.resetModules();
  return import('./telemetry.js');
}

// Lets the awaited install id and the queued appends run.
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('telemetry client', () => {
  let shell;
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-03-01T10:00:00.000Z') });
    localStorage.clear();
    shell = fakeShell();
    globalThis.fetch = vi.fn(() => Promise.resolve(new Response('{}')));
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.__QUILLORY__;
  });

  test.each([
    ['undecided', null],
    ['denied', 'denied'],
    ['an unknown value', 'yes'],
  ])('with consent %s nothing is queued and no command is called', async (_name, stored) => {
    if (stored) localStorage.setItem('telemetry.consent', stored);
    const t = await loadClient();
    t.trackEvent('signin', 'u1', 'c1');
    await t.startTelemetry('1.0.6', 'linux', 'x86_64');
    await vi.advanceTimersByTimeAsync(10_000);
    await t.flushTelemetry();
    expect(shell.calls).toEqual([]);
  });

  test('50 events within 5 seconds go out as one batch at the 50th; the timer then finds nothing', async () => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    for (let i = 0; i < 50; i += 1) t.trackEvent('topup_click');
    await settle();
    expect(shell.batches().map((b) => b.length)).toEqual([50]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(shell.batches().map((b) => b.length)).toEqual([50]);
  });

  test('60 events: 50 at the 50th, the other 10 when the first event\'s timer fires, in queued order', async () => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    for (let i = 0; i < 60; i += 1) t.trackEvent('quill_assistant_run', undefined, undefined, { operation: `op${i}` });
    await settle();
    expect(shell.batches().map((b) => b.length)).toEqual([50]);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(shell.batches()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    const sent = shell.batches().flat().map((e) => e.metadata.operation);
    expect(sent).toEqual(Array.from({ length: 60 }, (_, i) => `op${i}`));
    expect(shell.batches().map((b) => b.length)).toEqual([50, 10]);
  });

  test('consent changed to denied while 10 records wait: the queue is emptied and nothing is sent', async () => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    for (let i = 0; i < 10; i += 1) t.trackEvent('billing_open');
    await settle();
    t.setTelemetryConsent('denied');
    t.setTelemetryConsent('granted');
    await vi.advanceTimersByTimeAsync(10_000);
    await t.flushTelemetry();
    expect(shell.batches()).toEqual([]);
  });

  test.each([
    ['a signed-in event', ['signin', 'user-1', 'company-9'], { userId: 'user-1', companyId: 'company-9' }],
    ['an event without a user', ['launch'], {}],
    ['an event with metadata', ['quill_assistant_run', undefined, undefined, { operation: 'coach' }], { metadata: { operation: 'coach' } }],
  ])('the record of %s has its keys in order and leaves absent ones out', async (_name, args, extra) => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    t.startTelemetry('1.0.6', 'windows', 'x86_64');
    await settle();
    const before = shell.batches().length;
    t.trackEvent(...args);
    await vi.advanceTimersByTimeAsync(5_000);
    const record = shell.batches().slice(before).flat().at(-1);
    const expected = {
      installId: 'install-0001',
      type: args[0],
      at: '2026-03-01T10:00:00.000Z',
      ...('userId' in extra ? { userId: extra.userId, companyId: extra.companyId } : {}),
      appVersion: '1.0.6',
      os: 'windows',
      arch: 'x86_64',
      locale: navigator.language,
      ...('metadata' in extra ? { metadata: extra.metadata } : {}),
    };
    expect(record).toEqual(expected);
    expect(Object.keys(record)).toEqual(Object.keys(expected));
  });

  test('a record queued before the first start carries no app version, os or arch', async () => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    t.trackEvent('signout');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(Object.keys(shell.batches()[0][0])).toEqual(['installId', 'type', 'at', 'locale']);
  });

  test('first start with consent queues install then launch, sent together 5 s later; a second start adds nothing', async () => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    await t.startTelemetry('', 'linux', 'x86_64');
    await t.startTelemetry('1.0.6', 'linux', 'x86_64');
    expect(shell.batches()).toEqual([]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(shell.batches().map((b) => b.map((e) => e.type))).toEqual([['install', 'launch']]);
    expect(localStorage.getItem('telemetry.installSent')).toBe('1');
    expect(localStorage.getItem('telemetry.lastLaunchAt')).toBe(String(Date.parse('2026-03-01T10:00:00.000Z')));
    expect(shell.calls.filter((c) => c.cmd === 'telemetry_install_id')).toHaveLength(1);
  });

  const DAY = 86_400_000;
  test.each([
    ['23 h 59 min ago', DAY - 60_000, false],
    ['exactly 24 h ago', DAY, true],
    ['long ago', 10 * DAY, true],
    ['unreadable', 'not a number', true],
    ['in the future (clock set back)', -60_000, false],
  ])('a last launch %s gives a launch event: %s', async (_name, ago, expected) => {
    localStorage.setItem('telemetry.consent', 'granted');
    localStorage.setItem('telemetry.installSent', '1');
    localStorage.setItem('telemetry.lastLaunchAt', typeof ago === 'number' ? String(Date.now() - ago) : ago);
    const t = await loadClient();
    await t.startTelemetry('1.0.6', 'linux', 'x86_64');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(shell.batches().flat().some((e) => e.type === 'launch')).toBe(expected);
    if (expected) expect(localStorage.getItem('telemetry.lastLaunchAt')).toBe(String(Date.now() - 5_000));
  });

  test('without an install id every event is dropped, the install marker is still set, erase sends nothing', async () => {
    shell = fakeShell({ installId: new Error('Could not resolve local data directory') });
    localStorage.setItem('telemetry.consent', 'granted');
    localStorage.setItem('telemetry.lastLaunchAt', '5');
    const t = await loadClient();
    await t.startTelemetry('1.0.6', 'linux', 'x86_64');
    t.trackEvent('signin', 'u', 'c');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(shell.batches()).toEqual([]);
    expect(localStorage.getItem('telemetry.installSent')).toBe('1');
    await t.eraseTelemetry();
    expect(fetch).not.toHaveBeenCalled();
    expect(localStorage.getItem('telemetry.installSent')).toBeNull();
    expect(localStorage.getItem('telemetry.lastLaunchAt')).toBeNull();
    expect(shell.calls.filter((c) => c.cmd === 'telemetry_install_id')).toHaveLength(1);
  });

  test('erase posts the install id to the backend, clears the queue and both markers, keeps the consent', async () => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    await t.startTelemetry('1.0.6', 'linux', 'x86_64');
    globalThis.fetch = vi.fn(() => Promise.reject(new TypeError('Load failed')));
    await t.eraseTelemetry();
    expect(fetch).toHaveBeenCalledWith('http://127.0.0.1:9/v1/quillory/telemetry/erase', expect.objectContaining({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ installId: 'install-0001' }),
    }));
    await vi.advanceTimersByTimeAsync(10_000);
    // Only the erase's own empty hand-over.
    expect(shell.batches()).toEqual([[]]);
    expect(localStorage.getItem('telemetry.installSent')).toBeNull();
    expect(localStorage.getItem('telemetry.lastLaunchAt')).toBeNull();
    expect(localStorage.getItem('telemetry.consent')).toBe('granted');
    // After an erase the next start queues the install and launch events again.
    await t.startTelemetry('1.0.6', 'linux', 'x86_64');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(shell.batches().flat().map((e) => e.type)).toEqual(['install', 'launch']);
  });

  test.each([
    ['at the start of the run', 0, [{ cmd: 'telemetry_install_id', args: {} }]],
    ['with three records waiting', 3, []],
  ])('erase %s: an empty hand-over first, then the install id and the erase request', async (_name, waiting, idCall) => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    for (let i = 0; i < waiting; i += 1) t.trackEvent('billing_open');
    await settle();
    const before = shell.calls.length;
    globalThis.fetch = vi.fn((url) => {
      shell.calls.push({ cmd: 'fetch', args: url });
      return Promise.resolve(new Response('{}'));
    });
    await t.eraseTelemetry();
    expect(shell.calls.slice(before)).toEqual([
      { cmd: 'telemetry_send_batch', args: { events: [] } },
      ...idCall,
      { cmd: 'fetch', args: 'http://127.0.0.1:9/v1/quillory/telemetry/erase' },
    ]);
    // The records that waited are gone with the queue.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(shell.batches()).toEqual([[]]);
  });

  test('the close request hands over the 30 waiting records in one batch, started before the handler returns', async () => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    t.installTelemetryHandOvers();
    t.installTelemetryHandOvers();
    expect(shell.closeHandlers).toHaveLength(1);
    for (let i = 0; i < 30; i += 1) t.trackEvent('topup_click');
    await settle();
    shell.closeHandlers[0]({ event: 'window:close-requested' });
    // Synchronously: the window may go as soon as the handler returns.
    expect(shell.batches().map((b) => b.length)).toEqual([30]);
  });

  test('page unload hands over one batch', async () => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    t.installTelemetryHandOvers();
    for (let i = 0; i < 3; i += 1) t.trackEvent('billing_open');
    await settle();
    window.dispatchEvent(new Event('beforeunload'));
    expect(shell.batches().map((b) => b.length)).toEqual([3]);
  });

  test.each([
    ['granted', 'granted', 'granted'],
    ['denied', 'denied', 'denied'],
    ['undecided', 'undecided', null],
  ])('setTelemetryConsent(%s) reads back as %s', async (value, read, stored) => {
    localStorage.setItem('telemetry.consent', 'granted');
    const t = await loadClient();
    t.setTelemetryConsent(value);
    expect(t.getTelemetryConsent()).toBe(read);
    expect(localStorage.getItem('telemetry.consent')).toBe(stored);
  });
});
