import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DRAG_REGION_ATTRIBUTE } from '../bridge/index.js';

// The telemetry client is another module's: its consent is a plain value here and the erase is observed.
const telemetry = vi.hoisted(() => ({ consent: 'undecided', erase: null, calls: [] }));
vi.mock('../telemetry/telemetry.js', () => ({
  getTelemetryConsent: () => telemetry.consent,
  setTelemetryConsent: (value) => {
    telemetry.calls.push(['setTelemetryConsent', value]);
    telemetry.consent = value;
  },
  startTelemetry: async () => {},
  trackEvent: (...args) => telemetry.calls.push(['trackEvent', ...args]),
  flushTelemetry: async () => {},
  eraseTelemetry: () => {
    telemetry.calls.push(['eraseTelemetry']);
    return telemetry.erase ? telemetry.erase() : Promise.resolve();
  },
}));

const { default: SettingsScreen } = await import('./SettingsScreen.jsx');
const { pickerAccent } = await import('./AppearanceSection.jsx');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

describe('SettingsScreen tab strip', () => {
  let container;
  let root;
  let invoke;
  let onBack;

  beforeEach(() => {
    invoke = vi.fn(() => Promise.resolve(null));
    window.__QUILLORY__ = { invoke };
    onBack = vi.fn();
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(<SettingsScreen onBack={onBack} />));
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    delete window.__QUILLORY__;
  });

  const tab = () => [...container.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Prompt Studio');
  const press = (el) => act(() => {
    el.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, button: 0 }));
  });
  const drags = () => invoke.mock.calls.filter(([cmd]) => cmd === 'plugin:window|start_dragging').length;

  test('a press on the "Prompt Studio" tab starts no window move, and its click goes back to the studio', () => {
    const strip = tab().parentElement;
    expect(strip.hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(true);
    expect(tab().hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(false);
    press(tab());
    expect(drags()).toBe(0);
    act(() => tab().click());
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  test('a press on the strip\'s active "Settings" tab still drags the window', () => {
    const active = [...tab().parentElement.querySelectorAll('span')].find((s) => s.textContent === 'Settings');
    press(active);
    expect(drags()).toBe(1);
  });
});

const APPEARANCE_KEY = 'quillory-desktop-appearance-v1';

// A shell whose updater check and install answer as each test says; every call is logged.
function updaterShell({ check = () => Promise.resolve(null), install = () => Promise.resolve(null) } = {}) {
  const calls = [];
  return {
    calls,
    count: (cmd) => calls.filter((c) => c.cmd === cmd).length,
    invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === 'plugin:updater|check') return check();
      if (cmd === 'plugin:updater|download_and_install') return install(args);
      if (cmd === 'plugin:process|restart') return new Promise(() => {});
      if (cmd === 'plugin:opener|open_url') return Promise.resolve(null);
      return Promise.resolve(null);
    },
  };
}

const deferred = () => {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
};

describe('SettingsScreen sections', () => {
  let container;
  let root;
  let shell;

  const $ = (sel) => container.querySelector(sel);
  const byText = (text) => [...container.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const section = (id) => $(`section[aria-labelledby="${id}"]`);
  const settle = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });

  function mount(shellOptions) {
    shell = updaterShell(shellOptions);
    window.__QUILLORY__ = shell;
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(<SettingsScreen onBack={() => {}} />));
  }

  beforeEach(() => {
    localStorage.clear();
    document.documentElement.removeAttribute('data-theme');
    telemetry.consent = 'undecided';
    telemetry.erase = null;
    telemetry.calls = [];
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    delete window.__QUILLORY__;
  });

  test('three labelled sections with their headings and hints', () => {
    mount();
    const sections = [...container.querySelectorAll('section')];
    expect(sections.map((s) => s.querySelector('h2').textContent)).toEqual(['Appearance', 'Updates', 'Privacy']);
    expect(sections.map((s) => s.getAttribute('aria-labelledby'))).toEqual(['appearance-heading', 'updates-heading', 'privacy-heading']);
    expect(sections.map((s) => s.querySelector('h2').id)).toEqual(['appearance-heading', 'updates-heading', 'privacy-heading']);
    expect(section('appearance-heading').querySelector('p').textContent)
      .toBe('These preferences are saved on this device and applied when you open the app again.');
    expect(section('updates-heading').querySelector('p').textContent).toBe(
      'Checks the release server for a newer signed build. If an update is available, it will download and restart the app. Your data and scenarios are stored separately and are kept.',
    );
    expect(section('privacy-heading').querySelector('p').textContent).toBe(
      'Anonymous usage statistics help us understand which features matter and fix bugs faster. We never collect prompt text, AI responses, or your API keys. Read the privacy policy →',
    );
    expect(section('privacy-heading').textContent).toContain(
      'Deletes the events tied to this install from Quillory\'s servers and disables further collection on this device.',
    );
    expect(byText('Back to Prompt Studio')).toBeTruthy();
  });

  test('the theme switch: radio buttons, saved and applied at once, with the effective theme', () => {
    window.matchMedia = vi.fn(() => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
    mount();
    const group = $('#theme-mode');
    expect(group.getAttribute('role')).toBe('radiogroup');
    expect(group.getAttribute('aria-label')).toBe('Theme mode');
    expect($('label[for="theme-mode"]').textContent).toBe('Theme');
    const radios = () => [...group.querySelectorAll('[role="radio"]')];
    const checked = () => radios().filter((r) => r.getAttribute('aria-checked') === 'true').map((r) => r.textContent);
    const effective = () => section('appearance-heading').textContent.match(/Effective now: (.*?)(Accent|$)/)[1];
    expect(radios().map((r) => r.textContent)).toEqual(['Dark', 'Light', 'System']);
    expect(checked()).toEqual(['Dark']);
    expect(effective()).toBe('Dark');

    act(() => radios()[1].click());
    expect(checked()).toEqual(['Light']);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(JSON.parse(localStorage.getItem(APPEARANCE_KEY))).toEqual({ mode: 'light', accent: '#2dd4bf' });
    expect(effective()).toBe('Light');

    // The system reports light here.
    act(() => radios()[2].click());
    expect(effective()).toBe('Light (follows system)');
    expect(localStorage.getItem(APPEARANCE_KEY)).toBe('{"mode":"system","accent":"#2dd4bf"}');
    delete window.matchMedia;
  });

  test('accent presets and reset save the whole record and put the accent on the page', () => {
    localStorage.setItem(APPEARANCE_KEY, JSON.stringify({ mode: 'light', accent: '#123456' }));
    mount();
    const presets = $('[role="group"][aria-label="Accent presets"]');
    const swatches = [...presets.querySelectorAll('button')];
    expect(swatches.map((b) => b.getAttribute('aria-label'))).toEqual(
      ['#2dd4bf', '#38bdf8', '#a78bfa', '#f472b6', '#fbbf24', '#34d399'].map((c) => `Use accent ${c}`),
    );
    expect(swatches.map((b) => b.title)).toEqual(['#2dd4bf', '#38bdf8', '#a78bfa', '#f472b6', '#fbbf24', '#34d399']);
    expect($('#accent-label').textContent).toBe('Accent color');
    expect(section('appearance-heading').textContent).toContain('#123456');

    act(() => swatches[3].click());
    expect(JSON.parse(localStorage.getItem(APPEARANCE_KEY))).toEqual({ mode: 'light', accent: '#f472b6' });
    expect(document.documentElement.style.getPropertyValue('--qy-accent')).toBe('#f472b6');
    expect(section('appearance-heading').textContent).toContain('#f472b6');

    act(() => byText('Reset appearance').click());
    expect(JSON.parse(localStorage.getItem(APPEARANCE_KEY))).toEqual({ mode: 'dark', accent: '#2dd4bf' });
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(document.documentElement.style.getPropertyValue('--qy-accent')).toBe('#2dd4bf');
  });

  test.each([
    ['ABCDEF', '#abcdef'],
    ['#0a0B0c', '#0a0b0c'],
    ['12345', null],
    ['1234567', null],
    ['#abc', null],
    ['ghijkl', null],
    ['', null],
    [{ r: 1, g: 2, b: 3 }, null],
  ])('the picker value %j is stored as %j', (value, expected) => {
    expect(pickerAccent(value)).toBe(expected);
  });

  const updateRecord = (extra = {}) => ({
    currentVersion: '1.0.6', version: '1.0.9', date: null, body: null, handle: 'h-1', ...extra,
  });

  test.each([
    ['no newer version', () => Promise.resolve(null), 'You are on the latest version.', false],
    ['a failed check', () => Promise.reject('Release manifest unreachable: 503 Service Unavailable'),
      'Release manifest unreachable: 503 Service Unavailable', false],
    ['a newer version', () => Promise.resolve(updateRecord()), null, true],
  ])('"Check for updates" with %s', async (what, check, message, box) => {
    const answer = deferred();
    mount({ check: () => answer.promise });
    const updates = section('updates-heading');
    act(() => byText('Check for updates').click());
    expect(byText('Checking…').disabled).toBe(true);
    expect(updates.querySelector('.pi-spinner')).toBeTruthy();
    await act(async () => check().then(answer.resolve, answer.reject));
    await settle();
    expect(byText('Check for updates').disabled).toBe(false);
    expect(updates.querySelector('[role="status"]')?.textContent ?? null).toBe(message);
    expect(updates.textContent.includes('Update available')).toBe(box);
  });

  test('the dismissed version does not hide the update box; Cancel only hides it', async () => {
    localStorage.setItem('updater.dismissedVersion', '1.0.9');
    mount({ check: () => Promise.resolve(updateRecord({ body: 'line one\nline two', date: '2026-02-01' })) });
    act(() => byText('Check for updates').click());
    await settle();
    const updates = section('updates-heading');
    expect(updates.textContent).toContain('Update available');
    expect(updates.textContent).toContain('1.0.6');
    expect(updates.textContent).toContain('1.0.9');
    expect(updates.textContent).toContain(`Released ${new Date('2026-02-01').toLocaleDateString()}`);
    expect(updates.querySelector('pre').textContent).toBe('line one\nline two');
    act(() => byText('Cancel').click());
    expect(updates.textContent).not.toContain('Update available');
    expect(localStorage.getItem('updater.dismissedVersion')).toBe('1.0.9');
  });

  test('installing from the box runs the install, then the restart, and queues no event', async () => {
    mount({ check: () => Promise.resolve(updateRecord()) });
    act(() => byText('Check for updates').click());
    await settle();
    act(() => byText('Install & relaunch').click());
    await settle();
    expect(shell.calls.map((c) => c.cmd)).toEqual([
      'plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart',
    ]);
    expect(shell.calls[1].args).toEqual({ handle: 'h-1' });
    expect(byText('Installing…').disabled).toBe(true);
    expect(byText('Cancel').disabled).toBe(true);
    expect(byText('Check for updates').disabled).toBe(true);
    expect(telemetry.calls.filter(([name]) => name === 'trackEvent')).toEqual([]);
  });

  test('a failed install from the box shows its text under the button, hides the box and does not restart', async () => {
    mount({
      check: () => Promise.resolve(updateRecord()),
      install: () => Promise.reject('Download failed: 404 Not Found https://127.0.0.1/pkg'),
    });
    act(() => byText('Check for updates').click());
    await settle();
    act(() => byText('Install & relaunch').click());
    await settle();
    const updates = section('updates-heading');
    expect(updates.querySelector('[role="status"]').textContent).toBe('Download failed: 404 Not Found https://127.0.0.1/pkg');
    expect(updates.textContent).not.toContain('Update available');
    expect(shell.count('plugin:process|restart')).toBe(0);
    expect(byText('Check for updates').disabled).toBe(false);
  });

  test.each([
    ['granted', true, 'Currently sharing anonymous events with Quillory.'],
    ['denied', false, 'Currently NOT sharing usage data.'],
    ['undecided', false, 'No choice made yet — first-launch dialog will ask.'],
  ])('Privacy with the consent %s', (consent, ticked, line) => {
    telemetry.consent = consent;
    mount();
    const privacy = section('privacy-heading');
    expect(privacy.querySelector('#telemetry-consent').checked).toBe(ticked);
    expect($('label[for="telemetry-consent"]').textContent).toBe('Send anonymous usage statistics');
    expect(privacy.textContent).toContain(line);
  });

  test('the check box stores the consent and the line follows it', () => {
    telemetry.consent = 'undecided';
    mount();
    const privacy = section('privacy-heading');
    const box = () => privacy.querySelector('#telemetry-consent');
    act(() => box().click());
    expect(telemetry.calls).toEqual([['setTelemetryConsent', 'granted']]);
    expect(privacy.textContent).toContain('Currently sharing anonymous events with Quillory.');
    act(() => box().click());
    expect(telemetry.calls.at(-1)).toEqual(['setTelemetryConsent', 'denied']);
    expect(privacy.textContent).toContain('Currently NOT sharing usage data.');
  });

  test('"Delete my telemetry data" erases, then stores "denied" and unticks the box', async () => {
    telemetry.consent = 'granted';
    const erase = deferred();
    telemetry.erase = () => erase.promise;
    mount();
    const privacy = section('privacy-heading');
    act(() => byText('Delete my telemetry data').click());
    expect(byText('Erasing…').disabled).toBe(true);
    expect(telemetry.calls).toEqual([['eraseTelemetry']]);
    await act(async () => erase.resolve());
    await settle();
    expect(telemetry.calls).toEqual([['eraseTelemetry'], ['setTelemetryConsent', 'denied']]);
    expect(privacy.querySelector('#telemetry-consent').checked).toBe(false);
    expect(privacy.textContent).toContain('Currently NOT sharing usage data.');
    expect(byText('Delete my telemetry data').disabled).toBe(false);
  });

  test('the privacy link opens the policy page through the opener, else as a new window', async () => {
    mount();
    const link = () => [...container.querySelectorAll('a')].find((a) => a.textContent === 'Read the privacy policy →');
    const click = () => {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      act(() => link().dispatchEvent(event));
      return event;
    };
    expect(click().defaultPrevented).toBe(true);
    await settle();
    expect(shell.calls.filter((c) => c.cmd === 'plugin:opener|open_url').map((c) => c.args))
      .toEqual([{ url: 'https://hollowmere.com/privacy' }]);

    shell.invoke = () => Promise.reject('Not allowed to open url');
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    click();
    await settle();
    expect(open).toHaveBeenCalledWith('https://hollowmere.com/privacy', '_blank', 'noopener,noreferrer');
    open.mockRestore();
  });
});
