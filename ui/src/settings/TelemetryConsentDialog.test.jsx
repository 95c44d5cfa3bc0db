import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { until } from '../shared/testUntil.js';

// The telemetry client is another module's: the consent lives in the real local storage key, the start is
// observed.
const telemetry = vi.hoisted(() => ({ starts: [] }));
vi.mock('../telemetry/telemetry.js', async () => {
  const real = await vi.importActual('../telemetry/telemetry.js');
  return {
    ...real,
    startTelemetry: async (...args) => { telemetry.starts.push(args); },
  };
});

const { default: TelemetryConsentDialog } = await import('./TelemetryConsentDialog.jsx');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

describe('TelemetryConsentDialog', () => {
  let container;
  let root;

  const dialog = () => document.querySelector('.p-dialog');
  const byText = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const settle = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
  // The dialog's module arrives on its own: wait (in small steps) until the dialog is there.
  const asked = async () => {
    await until(dialog, 'the consent dialog');
  };
  const render = (props) => act(() => root.render(<TelemetryConsentDialog os="linux" arch="x86_64" {...props} />));

  beforeEach(() => {
    localStorage.clear();
    telemetry.starts = [];
    window.__QUILLORY__ = { invoke: () => Promise.resolve(null) };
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

  test('undecided: the dialog asks, with its texts, and neither Escape nor the mask closes it', async () => {
    render({ appVersion: '' });
    await asked();
    expect(dialog()).toBeTruthy();
    expect(dialog().querySelector('.p-dialog-title').textContent).toBe('Help improve Quillory Desktop?');
    const text = dialog().textContent;
    for (const line of [
      'We\'d like to collect anonymous usage statistics to understand which features matter and to fix bugs faster. Your choice here doesn\'t affect any feature — the app works the same either way.',
      'An anonymous device identifier (random ID stored locally)',
      'Which buttons you click (Compose / Optimize / Coach / Translate / Billing)',
      'Email addresses or names in event payloads',
      'You can change this any time in Settings → Privacy. Read the privacy policy →',
    ]) expect(text).toContain(line);
    expect(dialog().querySelector('.p-dialog-header-close')).toBe(null);
    expect(telemetry.starts).toEqual([]);

    act(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true })));
    act(() => document.querySelector('.p-dialog-mask').click());
    await settle();
    expect(dialog()).toBeTruthy();
    expect(localStorage.getItem('telemetry.consent')).toBe(null);
  });

  test.each([
    ['Yes, help improve', 'granted', [['1.0.6', 'linux', 'x86_64']]],
    ['No thanks', 'denied', []],
  ])('"%s" stores %s and hides the dialog', async (button, stored, starts) => {
    render({ appVersion: '1.0.6' });
    await asked();
    act(() => byText(button).click());
    await settle();
    expect(localStorage.getItem('telemetry.consent')).toBe(stored);
    expect(telemetry.starts).toEqual(starts);
    await vi.waitFor(() => expect(dialog()).toBe(null), { timeout: 60000 });

    // A later start of the run asks no more; the decided consent starts telemetry.
    render({ appVersion: '1.0.7' });
    await settle();
    expect(dialog()).toBe(null);
    expect(telemetry.starts.at(-1)).toEqual(['1.0.7', 'linux', 'x86_64']);
  });

  test.each(['granted', 'denied'])('a stored "%s" shows nothing and starts telemetry at mount and on each new version', async (consent) => {
    localStorage.setItem('telemetry.consent', consent);
    render({ appVersion: '' });
    await settle();
    render({ appVersion: '1.0.6' });
    await settle();
    render({ appVersion: '1.0.6' });
    await settle();
    expect(dialog()).toBe(null);
    expect(telemetry.starts).toEqual([['', 'linux', 'x86_64'], ['1.0.6', 'linux', 'x86_64']]);
  });
});
