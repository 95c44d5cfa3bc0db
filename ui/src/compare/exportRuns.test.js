import { afterEach, describe, expect, test, vi } from 'vitest';
import * as XLSX from 'xlsx';
import {
  exportDocument, exportFileName, exportRows, exportedToast, initialExportOptions, sheetColumns, slugOf, summaryRows,
} from './exportRuns.js';
import { makeExportFile } from './exportFile.js';
import { exportReply } from './exportWorker.js';

const P = 'prov-1';
const now = new Date(2026, 2, 4, 5, 6, 7, 89);
const ctx = (patch = {}) => ({
  scenarioId: null, scenarioName: null, prompt: 'Hi {{who}}', placeholderValues: { who: 'Ann' },
  modelParameters: '{"temperature":0.5}', providers: [{ id: P, name: ' Work ' }], now, ...patch,
});
const jobs = [
  { key: `${P}::m1`, providerId: P, modelId: 'm1', status: 'completed', outputText: 'one', latencyMs: 10,
    outputAssets: [{ type: 'image', url: 'https://x/a.png' }], variantId: 'v1' },
  { key: `${P}::m2`, providerId: P, modelId: 'm2', status: 'failed', error: 'boom' },
];

describe('exportRows', () => {
  test('row keys in order with every option on', () => {
    const rows = exportRows(jobs, initialExportOptions(), ctx());
    expect(Object.keys(rows[0])).toEqual(['session_id', 'scenario_name', 'run_id', 'timestamp', 'provider_id',
      'model_id', 'model_label', 'status', 'latency_ms', 'output_text', 'error', 'output_asset_count',
      'prompt_template', 'prompt_compiled', 'model_params_json', 'raw_output_json', 'rating_score', 'rating_label',
      'rating_notes']);
    expect(rows[0]).toMatchObject({
      session_id: `session-${now.getTime()}`, scenario_name: 'untitled-scenario', run_id: 'run_001',
      timestamp: now.toISOString(), model_label: 'Work::m1', latency_ms: 10, error: '', output_asset_count: 1,
      prompt_template: 'Hi {{who}}', prompt_compiled: 'Hi Ann', model_params_json: '{"temperature":0.5}',
      raw_output_json: '{"outputText":"one","error":null,"assets":[{"type":"image","url":"https://x/a.png"}]}',
      rating_score: null,
    });
    expect(rows[1]).toMatchObject({ run_id: 'run_002', latency_ms: null, output_text: '', error: 'boom', output_asset_count: 0,
      raw_output_json: '{"outputText":"","error":"boom","assets":[]}' });
  });

  test.each([
    ['includePrompts', ['prompt_template', 'prompt_compiled']],
    ['includeModelParams', ['model_params_json']],
    ['includeRawOutput', ['raw_output_json']],
    ['includeRatings', ['rating_score', 'rating_label', 'rating_notes']],
  ])('%s off leaves out %j', (option, keys) => {
    const rows = exportRows(jobs, { ...initialExportOptions(), [option]: false }, ctx());
    for (const key of keys) expect(key in rows[0]).toBe(false);
    expect(Object.keys(rows[0])).toHaveLength(19 - keys.length);
  });

  test.each([
    ['{oops', '"{oops"'],
    ['', '{}'],
    ['  ', '{}'],
    ['[1, 2]', '[1,2]'],
  ])('parameters %j export as %s', (text, json) => {
    expect(exportRows(jobs, initialExportOptions(), ctx({ modelParameters: text }))[0].model_params_json).toBe(json);
  });

  test('a loaded scenario gives its id and name; run ids have at least three digits', () => {
    const many = Array.from({ length: 1001 }, () => jobs[0]);
    const rows = exportRows(many, initialExportOptions(), ctx({ scenarioId: 'S-1', scenarioName: 'Q3' }));
    expect([rows[0].session_id, rows[0].scenario_name, rows[1000].run_id]).toEqual(['S-1', 'Q3', 'run_1001']);
  });
});

describe('document, summary and file names', () => {
  test('the JSON document and the summary lines', () => {
    const options = initialExportOptions();
    const rows = exportRows(jobs, options, ctx());
    expect(exportDocument(rows, options, ctx())).toEqual({
      exportVersion: '1.0', exportedAt: now.toISOString(), sessionId: `session-${now.getTime()}`,
      scenarioName: 'untitled-scenario', options, runs: rows,
    });
    expect(summaryRows(jobs, { ...options, includeRatings: false }, ctx()).map((r) => [r.metric, r.value])).toEqual([
      ['session_id', `session-${now.getTime()}`], ['scenario_name', 'untitled-scenario'], ['exported_at', now.toISOString()],
      ['total_runs', 2], ['completed_runs', 1], ['failed_runs', 1], ['include_prompts', true],
      ['include_model_params', true], ['include_raw_output', true], ['include_ratings', false],
    ]);
  });

  test.each([
    ['Q3 Review / Final!', 'q3-review-final'],
    ['  --Ünïcode__name.v2--  ', 'n-code__name.v2'],
    ['!!!', 'session'],
    ['x'.repeat(100), 'x'.repeat(80)],
  ])('slug of %j is %j', (name, slug) => {
    expect(slugOf(name)).toBe(slug);
  });

  test('file names carry the slug and the local time', () => {
    expect(exportFileName(ctx(), 'json')).toBe('quillory-session-untitled-scenario-20260304-050607.json');
    expect(exportFileName(ctx({ scenarioId: 'S', scenarioName: 'Q3 Review / Final!' }), 'xlsx'))
      .toBe('quillory-session-q3-review-final-20260304-050607.xlsx');
    expect(exportedToast(4, 'csv')).toBe('Exported 4 run(s) as CSV.');
  });

  test('columns follow the first appearance of each key', () => {
    expect(sheetColumns([{ a: 1, b: 2 }, { c: 3, a: 4 }])).toEqual(['a', 'b', 'c']);
  });
});

describe('export files', () => {
  const blobText = (blob) => blob.text();
  test('the CSV holds the runs alone; the workbook has "runs" and "summary"', async () => {
    const options = initialExportOptions();
    const csv = await makeExportFile(jobs, 'csv', options, ctx());
    expect(csv.blob.type).toBe('text/csv;charset=utf-8');
    const lines = (await blobText(csv.blob)).split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[0].startsWith('session_id,scenario_name,run_id,')).toBe(true);
    const xlsx = await makeExportFile(jobs, 'xlsx', options, ctx());
    const book = XLSX.read(new Uint8Array(await xlsx.blob.arrayBuffer()), { type: 'array' });
    expect(book.SheetNames).toEqual(['runs', 'summary']);
    expect(XLSX.utils.sheet_to_json(book.Sheets.summary)[3]).toEqual({ metric: 'total_runs', value: 2 });
    const json = JSON.parse(await blobText((await makeExportFile(jobs, 'json', options, ctx())).blob));
    expect(json.runs).toHaveLength(2);
  });
});

// A spreadsheet cell holds 32,767 characters: the workbook gets the longer texts cut at a whole character, the
// JSON and CSV files keep them whole.
describe('texts longer than a cell', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });
  const LIMIT = 32767;
  const EMOJI = '\u{1F600}';
  // The emoji's two halves would fall on either side of the limit.
  const answer = `${'a'.repeat(LIMIT - 1)}${EMOJI}${'b'.repeat(10000)}`;
  const longJobs = [{ ...jobs[0], outputText: answer }, jobs[1]];
  const makers = {
    page: async () => makeExportFile,
    worker: async () => {
      vi.stubGlobal('Worker', fakeWorkers().FakeWorker);
      vi.resetModules();
      return (await import('./exportFile.js')).makeExportFile;
    },
  };
  const cutOf = (text) => (text.length > LIMIT ? text.slice(0, LIMIT - (/[\ud800-\udbff]/.test(text[LIMIT - 1]) ? 1 : 0)) : text);

  test.each([
    ['a long answer', 'page', longJobs, {}, [['run_001', 'output_text'], ['run_001', 'raw_output_json']], []],
    ['a long answer, made in the worker', 'worker', longJobs, {}, [['run_001', 'output_text'], ['run_001', 'raw_output_json']], []],
    ['a 100 KB prompt', 'worker', jobs, { prompt: `${'p'.repeat(100 * 1024)} {{who}}` },
      [['run_001', 'prompt_template'], ['run_001', 'prompt_compiled'], ['run_002', 'prompt_template'], ['run_002', 'prompt_compiled']], []],
    ['a long scenario name', 'page', jobs, { scenarioId: 'S', scenarioName: 'n'.repeat(LIMIT + 1) },
      [['run_001', 'scenario_name'], ['run_002', 'scenario_name']], ['scenario_name']],
  ])('%s: the XLSX file holds the cut cells and every other cell whole', async (_, maker, list, patch, runCuts, summaryCuts) => {
    const make = await makers[maker]();
    const c = ctx(patch);
    const made = await make(list, 'xlsx', initialExportOptions(), c);
    expect(made.cuts).toEqual([
      ...runCuts.map(([row, column]) => ({ sheet: 'runs', row, column })),
      ...summaryCuts.map((row) => ({ sheet: 'summary', row, column: 'value' })),
    ]);
    const book = XLSX.read(new Uint8Array(await made.blob.arrayBuffer()), { type: 'array' });
    const rows = exportRows(list, initialExportOptions(), c);
    const columns = sheetColumns(rows);
    const sheet = XLSX.utils.sheet_to_json(book.Sheets.runs, { header: columns, range: 1, defval: null });
    expect(sheet).toHaveLength(rows.length);
    let cut = 0;
    rows.forEach((row, r) => {
      for (const column of columns) {
        const want = row[column];
        if (typeof want !== 'string' || want === '') continue;
        expect(sheet[r][column], `${row.run_id} ${column}`).toBe(cutOf(want));
        if (want.length > LIMIT) cut += 1;
      }
    });
    expect(cut).toBe(runCuts.length);
    const summary = XLSX.utils.sheet_to_json(book.Sheets.summary);
    expect(summary[1].value).toBe(cutOf(rows[0].scenario_name));
    expect(summary[0].value).toBe(rows[0].session_id);
    if (list === longJobs) expect(sheet[0].output_text).toBe('a'.repeat(LIMIT - 1));

    // The same run as JSON and CSV: every text whole.
    const json = JSON.parse(await (await make(list, 'json', initialExportOptions(), c)).blob.text());
    expect(json.runs).toEqual(rows.map((row) => ({ ...row, timestamp: json.runs[0].timestamp })));
    const csv = await make(list, 'csv', initialExportOptions(), c);
    expect(csv.cuts).toEqual([]);
    const csvRows = XLSX.utils.sheet_to_json(XLSX.read(await csv.blob.text(), { type: 'string', raw: true }).Sheets.Sheet1, { defval: '' });
    rows.forEach((row, r) => {
      for (const column of columns) if (typeof row[column] === 'string') expect(csvRows[r][column]).toBe(row[column]);
    });
  });
});

// The files as the page made them before the kept worker: the document through JSON.stringify, the sheets
// through SheetJS over the same rows.
function filesBefore(jobList, options, c) {
  const rows = exportRows(jobList, options, c);
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(rows, { header: sheetColumns(rows) }), 'runs');
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(summaryRows(jobList, options, c), { header: ['metric', 'value'] }), 'summary');
  return {
    json: Buffer.from(JSON.stringify(exportDocument(rows, options, c), null, 2)),
    csv: Buffer.from(XLSX.utils.sheet_to_csv(book.Sheets.runs)),
    xlsx: Buffer.from(XLSX.write(book, { bookType: 'xlsx', type: 'array' })),
  };
}

const bytesOf = async (blob) => Buffer.from(await blob.arrayBuffer());
const manyJobs = Array.from({ length: 120 }, (_, i) => ({
  ...jobs[i % 2], outputText: i % 2 ? undefined : `line one\nline "two" ü 😀 ${i}\r\n\tend`,
}));

describe('export file bytes', () => {
  test.each([
    ['every option on', initialExportOptions()],
    ['every option off', { includePrompts: false, includeModelParams: false, includeRawOutput: false, includeRatings: false }],
  ])('JSON, CSV and XLSX keep their bytes, %s', async (_, options) => {
    const want = filesBefore(manyJobs, options, ctx({ scenarioId: 'S-1', scenarioName: 'Q3 "x"\n' }));
    for (const format of ['json', 'csv', 'xlsx']) {
      const made = await makeExportFile(manyJobs, format, options, ctx({ scenarioId: 'S-1', scenarioName: 'Q3 "x"\n' }));
      expect(await bytesOf(made.blob), format).toEqual(want[format]);
    }
  });
});

// A worker as the page sees one, answering with the export worker's own reply in a later task.
function fakeWorkers({ failToLoad = false } = {}) {
  const made = [];
  class FakeWorker {
    constructor(url, options) {
      made.push(this);
      Object.assign(this, { url, options, terminated: false });
      if (failToLoad) setTimeout(() => this.onerror?.({ preventDefault() {} }), 0);
    }

    postMessage(message) {
      const data = structuredClone(message);
      setTimeout(async () => {
        if (data.preload) return;
        const reply = await exportReply(data);
        if (!failToLoad && !this.terminated) this.onmessage?.({ data: reply });
      }, 0);
    }

    terminate() {
      this.terminated = true;
    }
  }
  return { FakeWorker, made };
}

describe('the export worker', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });
  const freshExportFile = async (workers) => {
    vi.stubGlobal('Worker', workers.FakeWorker);
    vi.resetModules();
    return import('./exportFile.js');
  };

  test('one module worker, started once and kept, makes every file; it loads SheetJS from the page\'s address', async () => {
    const workers = fakeWorkers();
    const file = await freshExportFile(workers);
    const options = initialExportOptions();
    const want = filesBefore(manyJobs, options, ctx());
    const started = file.startExportWorker();
    expect(file.startExportWorker()).toBe(started);
    const posted = [];
    const post = workers.made[0].postMessage.bind(workers.made[0]);
    workers.made[0].postMessage = (message) => { posted.push(message); post(message); };
    for (const format of ['json', 'csv', 'xlsx', 'json']) {
      const made = await file.makeExportFile(manyJobs, format, options, ctx());
      expect(await bytesOf(made.blob), format).toEqual(want[format]);
    }
    expect(workers.made).toHaveLength(1);
    expect(workers.made[0].options).toEqual({ type: 'module' });
    expect(workers.made[0].terminated).toBe(false);
    expect(posted.map((m) => m.format)).toEqual(['json', 'csv', 'xlsx', 'json']);
    expect(new Set(posted.map((m) => m.sheetUrl)).size).toBe(1);
  });

  test('a worker that cannot load leaves the file to the page; the next export tries a new worker', async () => {
    const workers = fakeWorkers({ failToLoad: true });
    const file = await freshExportFile(workers);
    const want = filesBefore(jobs, initialExportOptions(), ctx());
    expect(await bytesOf((await file.makeExportFile(jobs, 'csv', initialExportOptions(), ctx())).blob)).toEqual(want.csv);
    expect(workers.made[0].terminated).toBe(true);
    expect(await bytesOf((await file.makeExportFile(jobs, 'xlsx', initialExportOptions(), ctx())).blob)).toEqual(want.xlsx);
    expect(workers.made).toHaveLength(2);
  });

  test('a failure inside the worker is the export\'s error, and the worker stays', async () => {
    const workers = fakeWorkers();
    const file = await freshExportFile(workers);
    // An export time that has no ISO form fails the rows inside the worker.
    await expect(file.makeExportFile(jobs, 'xlsx', initialExportOptions(), ctx({ now: new Date(NaN) }))).rejects.toThrow('Invalid time value');
    const made = await file.makeExportFile(jobs, 'csv', initialExportOptions(), ctx());
    expect((await made.blob.text()).split('\n')).toHaveLength(3);
    expect(workers.made).toHaveLength(1);
  });
});
