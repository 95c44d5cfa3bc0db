import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import useExport from './useExport.js';
import { StudioStoreProvider } from './studioStore.jsx';
import { useStudioStore } from '../shared/actionStore.jsx';
import { ToastContext } from '../shared/toast.jsx';
import { createJobsStore } from '../run/jobsStore.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// The file maker as the hook loads it; each case says how making and handing over the file go.
const file = vi.hoisted(() => ({ make: null, hand: null }));
vi.mock('../compare/exportFile.js', () => ({
  makeExportFile: (...args) => file.make(...args),
  downloadBlob: (...args) => file.hand(...args),
}));

describe('useExport', () => {
  let container;
  let root;
  let exportRuns;
  let studio;
  let log;
  let frames;

  const jobs = createJobsStore([{ key: 'p::m', variantId: 'v1', status: 'completed', outputText: 'hi' }]);
  const toast = { show: (severity, summary, detail) => log.push(`toast ${severity} ${summary}: ${detail}`) };
  function Hook() {
    exportRuns = useExport(jobs);
    studio = useStudioStore();
    return null;
  }

  // Frames under the test's control: `drawFrame()` runs the callbacks asked for so far.
  const drawFrame = () => act(async () => {
    const now = frames;
    frames = [];
    log.push('frame');
    for (const cb of now) cb(0);
    await new Promise((r) => setTimeout(r, 0));
  });

  beforeEach(() => {
    log = [];
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (cb) => frames.push(cb));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(
      <StudioStoreProvider>
        <ToastContext.Provider value={toast}><Hook /></ToastContext.Provider>
      </StudioStoreProvider>,
    ));
    act(() => studio.actions.exportOpened());
    studio.subscribe(() => {
      const s = studio.getState();
      if (!s.exportOpen && !log.includes('closed')) log.push('closed');
      if (!s.exporting && log.includes('started') && !log.includes('ended')) log.push('ended');
      if (s.exporting && !log.includes('started')) log.push('started');
    });
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.unstubAllGlobals();
  });

  test.each([
    // [case, make, hand, what follows in order, the dialog open at the end]
    ['a made file is handed over, then after a frame the dialog closes and the toast shows',
      async () => ({ name: 'f.json', blob: 'bytes' }), (blob, name) => log.push(`download ${name}`),
      ['started', 'download f.json', 'frame', 'closed', 'toast success Export: Exported 1 run(s) as JSON.', 'ended'], false],
    ['a workbook with cut cells: after the success toast a warning names them',
      async () => ({ name: 'f.xlsx', blob: 'bytes', cuts: [{ sheet: 'runs', row: 'run_001', column: 'output_text' }] }),
      (blob, name) => log.push(`download ${name}`),
      ['started', 'download f.xlsx', 'frame', 'closed', 'toast success Export: Exported 1 run(s) as XLSX.',
        'toast warn Export: Texts over 32,767 characters were cut to fit a spreadsheet cell: output_text in run_001.', 'ended'],
      false, 'xlsx'],
    ['a file that cannot be made: an error toast, the dialog stays',
      async () => { throw new Error('no room'); }, () => log.push('download'),
      ['started', 'toast error Export: no room', 'ended'], true],
    ['a file the web view refuses: an error toast, the dialog stays',
      async () => ({ name: 'f.json', blob: 'bytes' }), () => { throw 'refused'; },
      ['started', 'toast error Export: refused', 'ended'], true],
  ])('%s', async (_, make, hand, expected, open, format = 'json') => {
    file.make = make;
    file.hand = hand;
    act(() => studio.actions.exportFormatChosen(format));
    let done = null;
    await act(async () => { done = exportRuns(); await new Promise((r) => setTimeout(r, 0)); });
    await drawFrame();
    await act(async () => { await done; });
    expect(log.filter((e) => e !== 'frame' || expected.includes('frame'))).toEqual(expected);
    expect(studio.getState().exportOpen).toBe(open);
    expect(studio.getState().exporting).toBe(false);
  });

  test('a second press while the file is being made does nothing', async () => {
    let finish;
    file.make = () => new Promise((resolve) => { finish = () => resolve({ name: 'f.csv', blob: 'b' }); });
    file.hand = (blob, name) => log.push(`download ${name}`);
    let first;
    await act(async () => { first = exportRuns(); await new Promise((r) => setTimeout(r, 0)); });
    await act(async () => { await exportRuns(); });
    finish();
    await act(async () => { await new Promise((r) => setTimeout(r, 0)); });
    await drawFrame();
    await act(async () => { await first; });
    expect(log.filter((e) => e.startsWith('download'))).toEqual(['download f.csv']);
  });
});
