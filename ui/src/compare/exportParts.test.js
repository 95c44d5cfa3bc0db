import { afterEach, describe, expect, test, vi } from 'vitest';
import { jsonPieces } from './exportContent.js';
import { exportDocument, exportRows, initialExportOptions, sheetColumns } from './exportRuns.js';
import { csvPieces, workbookContent } from './workbook.js';
import { exportReply } from './exportWorker.js';
import sheetUrl from 'virtual:sheetjs-url';

const P = 'prov-1';
const ctx = () => ({
  scenarioId: 'S-1', scenarioName: 'Q3 "x"\n', prompt: 'Hi {{who}}', placeholderValues: { who: 'Ann' },
  modelParameters: '{"temperature":0.5}', providers: [{ id: P, name: 'Work' }], now: new Date(2026, 2, 4, 5, 6, 7, 89),
});
const jobsOf = (n, text = (i) => `line one\nline "two", ü 😀 ${i}\r\n\tend`) => Array.from({ length: n }, (_, i) => ({
  key: `${P}::m${i}`, providerId: P, modelId: `m${i}`, status: i % 3 ? 'completed' : 'failed', latencyMs: i % 2 ? i : undefined,
  outputText: i % 4 ? text(i) : undefined, error: i % 3 ? undefined : 'boom', outputAssets: i % 5 ? [] : [{ type: 'image', url: 'x' }],
}));

describe('the file in pieces is the whole file', () => {
  const rowsOf = (n) => exportRows(jobsOf(n), initialExportOptions(), ctx());
  test.each([
    ['no rows', 0, 10],
    ['one row', 1, 10],
    ['a few rows, cut at every chance', 7, 1],
    ['a piece per slice of rows', 230, 1],
    ['several rows a piece', 250, 20000],
    ['one piece', 40, 1e9],
  ])('%s', (_, n, size) => {
    const rows = rowsOf(n);
    const doc = exportDocument(rows, initialExportOptions(), ctx());
    const json = [...jsonPieces(doc, size)];
    expect(json.join('')).toBe(JSON.stringify(doc, null, 2));
    const csv = [...csvPieces(rows, sheetColumns(rows), size)];
    expect(csv.join('')).toBe(workbookContent('csv', rows, sheetColumns(rows), []));
    if (size === 1 && n > 100) {
      expect(json.length).toBeGreaterThan(1);
      expect(csv.length).toBeGreaterThan(1);
    }
  });

  test('a document whose rows are not its last member is written whole', () => {
    const doc = { runs: [{ a: 1 }, { a: 2 }], after: true };
    expect([...jsonPieces(doc, 1)]).toEqual([JSON.stringify(doc, null, 2)]);
  });
});

const bytesOf = async (blob) => Buffer.from(await blob.arrayBuffer());
const concat = (list) => Buffer.concat(list.map((b) => Buffer.from(b)));
// Texts (JSON, CSV) count as their UTF-8 bytes, as in the page's Blob.

// A worker that hands the page its parts as it makes them, as the export worker does.
function partWorkers() {
  const made = [];
  let parts = 0;
  class PartWorker {
    constructor() {
      made.push(this);
    }

    postMessage(message) {
      const data = structuredClone(message);
      setTimeout(async () => {
        if (data.preload) return;
        const reply = await exportReply(data, (part) => {
          parts += 1;
          this.onmessage?.({ data: { id: data.id, part } });
        });
        this.onmessage?.({ data: reply });
      }, 0);
    }

    terminate() {}
  }
  return { PartWorker, made, parts: () => parts };
}

describe('the export worker\'s parts', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  test.each(['json', 'csv', 'xlsx'])('%s: the parts and the last bytes make the file, in order', async (format) => {
    const jobs = jobsOf(600, (i) => `${i} `.repeat(1200));
    const options = initialExportOptions();
    const whole = await exportReply({ id: 1, format, jobs, options, ctx: ctx(), sheetUrl });
    const parts = [];
    const reply = await exportReply({ id: 2, format, jobs, options, ctx: ctx(), sheetUrl }, (part) => parts.push(part));
    expect(reply.ok).toBe(true);
    expect(parts.length).toBeGreaterThan(0);
    expect(concat([...parts, reply.data]).equals(Buffer.from(whole.data))).toBe(true);

    const workers = partWorkers();
    vi.stubGlobal('Worker', workers.PartWorker);
    vi.resetModules();
    const file = await import('./exportFile.js');
    const made = await file.makeExportFile(jobs, format, options, ctx());
    expect((await bytesOf(made.blob)).equals(Buffer.from(whole.data))).toBe(true);
    expect(workers.made).toHaveLength(1);
  });

  test('a failure after some parts went is the export\'s error, and no part of it is kept', async () => {
    const jobs = jobsOf(600, (i) => `${i} `.repeat(1200));
    // A value JSON cannot write, in the last slice of rows: the first parts are on their way by then.
    jobs[599] = { ...jobs[599], outputText: 10n };
    const workers = partWorkers();
    vi.stubGlobal('Worker', workers.PartWorker);
    vi.resetModules();
    const file = await import('./exportFile.js');
    await expect(file.makeExportFile(jobs, 'json', initialExportOptions(), ctx())).rejects.toThrow('BigInt');
    expect(workers.parts()).toBeGreaterThan(0);
    const made = await file.makeExportFile(jobsOf(3), 'csv', initialExportOptions(), ctx());
    expect((await made.blob.text()).split('\n')[0]).toBe(Object.keys(exportRows(jobsOf(1), initialExportOptions(), ctx())[0]).join(','));
  });
});
