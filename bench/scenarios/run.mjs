// Scenarios and the export at scale, each figure beside a baseline measured in the same run:
// - saving a scenario whose run holds 100 image outputs of 1 MB each as data addresses: "Save" to the toast,
//   against writing the same 100 MB with plain file writes, and the page's longest main-thread stall;
// - exporting a 10 variants × 100 models run (1,000 rows, 2 KB answers) as JSON, CSV and XLSX: "Export" to
//   the finished file in the download folder, against the same file built and written by plain Node from the
//   same rows, and the page's longest event-loop gap during the export; beside them the floors of the page's
//   road in the same window: the worker's own time making the bytes, and the web view's download of a Blob of
//   the file's size behind a temporary link (the Blob made in that turn, and made beforehand);
// - start-up to the first studio frame with a 1 MB recent session, against the same start without one.
// Run under the test environment:  scripts/with-test-env.sh node bench/scenarios/run.mjs [--starts N]
//   [--exports N] [--only save|export|start] [--perf FILE]
// (QUILLORY_BUILD_DIR or QUILLORY_BINARY picks another build of the program.)
// Aims: the save within 3× the plain write, no stall over 100 ms; each export within 1.5× of its plain-Node
// floor, no event-loop gap over 50 ms; the first frame with the session within 1.1× of the one without.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, watch, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import http from 'node:http';
import path from 'node:path';

import { App, makeHome, repoRoot, waitFor } from '../../e2e/lib/app.mjs';
import { startFakeProvider } from '../../e2e/fakes/provider.mjs';
import { addProviderAndModels } from '../../e2e/lib/setup.mjs';
import { median, processTree } from '../lib/startup.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const STARTS = arg('starts', 5);
// --only save|export|start runs one part.
const onlyAt = process.argv.indexOf('--only');
const ONLY = onlyAt > 0 ? process.argv[onlyAt + 1] : null;
const part = (name) => ONLY === null || ONLY === name;
const OUTPUTS = 100;
const OUTPUT_BYTES = 1024 * 1024;
const fmt = (n) => n.toFixed(1);
const x = (a, b) => `${(a / b).toFixed(2)}×`;

// The page's stall meter: the longest gap between frames and between turns of the event loop. The frame
// half asks for every frame, which makes a page of a thousand results redraw 60 times a second (some 300 ms
// of its thread's time a second); LOOP_METER measures the event loop alone.
const LOOP_METER = `
  const m = { maxGap: 0, loopGap: 0, on: true };
  let loopLast = performance.now();
  const ch = new MessageChannel();
  ch.port1.onmessage = () => { const n = performance.now(); m.loopGap = Math.max(m.loopGap, n - loopLast); loopLast = n; if (m.on) setTimeout(() => ch.port2.postMessage(0), 1); };
  ch.port2.postMessage(0);
  window.__meter = m;`;
const METER = `${LOOP_METER}
  let last = performance.now();
  const frame = (t) => { m.maxGap = Math.max(m.maxGap, t - last); last = t; if (m.on) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);`;

// Clicks the marked button with the meter running; the result lands in window.__benchResult once the
// toast holding `text` shows and two more frames have been drawn.
const toastScript = (text) => `
  window.__benchResult = null;
  const started = performance.now();
  const button = window.__benchButton;
  const seen = () => [...document.querySelectorAll('.p-toast-message')].some((t) => t.innerText.includes(${JSON.stringify(text)}));
  ${METER}
  button.click();
  const poll = () => {
    if (seen()) {
      const elapsed = performance.now() - started;
      requestAnimationFrame(() => requestAnimationFrame(() => {
        window.__meter.on = false;
        window.__benchResult = { elapsed, maxGap: window.__meter.maxGap, loopGap: window.__meter.loopGap };
      }));
      return;
    }
    setTimeout(poll, 2);
  };
  poll();
  return true;`;

async function measureClick(app, text) {
  await app.session.execute(toastScript(text));
  return waitFor(() => app.session.execute('return window.__benchResult;'), { what: `"${text}"`, timeoutMs: 600000, intervalMs: 250 });
}

async function launchStudio(env) {
  const app = await App.launch({ env });
  await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
  await waitFor(() => app.session.execute('return !!document.querySelector("#prompt-main");'), { what: 'the studio', timeoutMs: 30000 });
  return app;
}

async function reloadStudio(app) {
  await app.session.execute('location.reload(); return true;');
  await app.waitForBridge();
  await waitFor(() => app.session.execute('return !!document.querySelector("#prompt-main");'), { what: 'the studio', timeoutMs: 30000 });
}

const variantsOf = (n, text) => Array.from({ length: n }, (_, i) => ({ id: `v${i + 1}`, label: `v${i + 1}`, text: text(i) }));

async function runAll(app, cells) {
  await app.session.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Run')).click(); return true;`);
  await waitFor(() => app.session.execute(`return document.querySelectorAll('[data-testid="variant-model-matrix"] td[data-status="done"]').length === arguments[0];`, [cells]),
    { what: 'the run', timeoutMs: 300000, intervalMs: 200 });
}

async function markButton(app, text, scope = 'button') {
  await waitFor(() => app.session.execute(
    `const b = [...document.querySelectorAll(arguments[1])].find((e) => e.textContent.trim() === arguments[0] && !e.disabled);
     if (!b) return false; window.__benchButton = b; return true;`, [text, scope]), { what: `"${text}"` });
}

// --perf FILE records the program's process tree (`perf record`) while the save runs, for a profile of
// the save alone.
const perfAt = process.argv.indexOf('--perf');
const PERF_FILE = perfAt > 0 ? path.resolve(process.argv[perfAt + 1]) : null;
// (QY_BENCH_PERF_SECONDS, 20 by default, bounds the recording).
async function perfRecord(app, file) {
  rmSync(file, { force: true });
  const pids = processTree(app.pid).join(',');
  const seconds = process.env.QY_BENCH_PERF_SECONDS || '20';
  const perf = spawn('perf', ['record', '-F', '999', '-g', '-o', file, '-p', pids, '--', 'sleep', seconds],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  const ended = new Promise((r) => perf.on('exit', r));
  // perf is recording once it has written the file's header.
  await waitFor(() => existsSync(file), { what: 'perf to start', intervalMs: 20 });
  return { stop: () => ended };
}

// ---- the save of 100 data-address outputs ----
async function saveBench() {
  const image = randomBytes(OUTPUT_BYTES);
  const dataUrl = `data:image/png;base64,${image.toString('base64')}`;
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const body = JSON.stringify({ images: [{ url: dataUrl, content_type: 'image/png' }] });
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const app = await launchStudio({ QUILLORY_FAL_RUN_ORIGIN: origin, QUILLORY_FAL_API_ORIGIN: origin });
  try {
    const { providerId: provider } = await addProviderAndModels(app, { name: 'fal.ai', kind: 'fal', apiKey: 'k' },
      [{ id: 'fal-ai/bench', displayName: 'bench', modality: 'image' }]);
    const variants = variantsOf(OUTPUTS, (i) => `Image ${i + 1}`);
    await app.invoke('recent_session_save', { payload: { prompt: variants[0].text, selectedModels: [`${provider}::fal-ai/bench`],
      promptVariants: variants, activeVariantId: 'v1' } });
    await reloadStudio(app);
    await runAll(app, OUTPUTS);
    await markButton(app, 'Save Scenario');
    await app.session.execute('window.__benchButton.click(); return true;');
    await waitFor(() => app.session.execute('return !!document.querySelector("#s-name");'), { what: 'the save dialog' });
    await markButton(app, 'Save', '.p-dialog-footer button');
    const profile = PERF_FILE ? await perfRecord(app, PERF_FILE) : null;
    const save = await measureClick(app, 'Scenario saved.');
    if (profile) await profile.stop();
    // The files the save wrote, each read back against the image.
    const outputs = path.join(app.dirs.dataDir, 'downloads', 'scenarios');
    const files = readdirSync(outputs, { recursive: true }).map((f) => path.join(outputs, f)).filter((f) => f.endsWith('.png'));
    const sameFiles = files.filter((f) => Buffer.compare(readFileSync(f), image) === 0).length;
    // The floors of the road the bytes take, in the same page: decoding the addresses, and carrying the
    // same bodies to the shell's upload address (refused there at once for want of the token, so nothing
    // is read or written).
    const floors = await app.session.executeAsync(`const [url, n, done] = arguments;
      (async () => {
        const text = url.slice(url.indexOf(',') + 1);
        let t = performance.now();
        let bytes;
        for (let i = 0; i < n; i += 1) bytes = Uint8Array.fromBase64(text);
        const decodeMs = performance.now() - t;
        t = performance.now();
        for (let i = 0; i < n; i += 1) await fetch('/__quillory/upload', { method: 'POST', body: bytes });
        const carryMs = performance.now() - t;
        // Four at once, as the bridge carries a save's bodies.
        t = performance.now();
        let next = 0;
        const lane = async () => {
          while (next < n) {
            next += 1;
            await fetch('/__quillory/upload', { method: 'POST', body: bytes });
          }
        };
        await Promise.all([lane(), lane(), lane(), lane()]);
        return { decodeMs, carryMs, carry4Ms: performance.now() - t };
      })().then(done, (e) => done({ error: String(e) }));`, [dataUrl, OUTPUTS], { timeoutMs: 300000 });

    // The same bytes with plain file writes, one file per output, in a folder of the same disk.
    const dir = mkdtempSync(path.join(path.dirname(app.dirs.dataDir), 'plain-'));
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < OUTPUTS; i += 1) writeFileSync(path.join(dir, `asset_${i}.png`), image);
    const plainMs = Number(process.hrtime.bigint() - t0) / 1e6;
    rmSync(dir, { recursive: true, force: true });
    return { ...save, ...floors, plainMs, files: files.length, sameFiles };
  } finally {
    await app.quit();
    server.close();
  }
}

// ---- the export of a 10 × 100 run ----
// Each export is timed from the click on "Export" (the page's clock) to the moment the finished file shows
// in the download folder under its own name (the bench's clock; both count from the same epoch), with the
// page's event-loop meter running over that whole time. The floor is the same file built in plain Node from
// the same rows (read back from the page's JSON export) and written to the same disk: JSON.stringify for
// JSON, SheetJS for CSV and XLSX.
const FORMATS = [['json', 'JSON (.json)'], ['csv', 'CSV (.csv)'], ['xlsx', 'Excel (.xlsx)']];
const EXPORTS = arg('exports', 5);
const sheetJs = createRequire(path.join(repoRoot, 'ui', 'package.json'))('xlsx');
const epochNow = () => performance.timeOrigin + performance.now();

// With QY_BENCH_TURNS=1, beside the meter, the event loop's long turns as they come (from the click, in ms),
// to tell them apart (off by default: a second meter adds to the page thread's CPU figure).
const TURNS = !!process.env.QY_BENCH_TURNS;
const exportClickScript = `
  window.__benchResult = null;
  ${LOOP_METER}
  const turns = [];
  const listTurns = ${TURNS};
  let turnLast = performance.now();
  const click = turnLast;
  const turn = () => {
    const n = performance.now();
    if (n - turnLast > 40) turns.push(Math.round(n - turnLast) + ' ms to ' + Math.round(n - click));
    turnLast = n;
    if (window.__meter.on) setTimeout(turn, 1);
  };
  if (listTurns) setTimeout(turn, 1);
  window.__benchTurns = turns;
  window.__benchClickAt = performance.timeOrigin + performance.now();
  window.__benchButton.click();
  return true;`;

// Resolves with { name, at } for the first file of `format` that appears in `dir` and is not in `before`.
function fileAppears(dir, format, before) {
  let watcher;
  const found = new Promise((resolve) => {
    const look = () => {
      const at = epochNow();
      const name = readdirSync(dir).find((f) => !before.has(f) && f.endsWith(`.${format}`));
      if (name) resolve({ name, at });
    };
    watcher = watch(dir, look);
    look();
  });
  return { found, close: () => watcher.close() };
}

// CPU time (ms) the web view's main thread (the page's event loop) has used, a figure the machine's load
// hardly changes; null where it cannot be read.
function pageThreadCpuMs(app) {
  for (const pid of processTree(app.pid)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'WebKitWebProces') continue;
      return Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
    } catch {}
  }
  return null;
}

// Waits until the page's thread has been quiet (under 5 ms of CPU in 250 ms) or 3 s have gone: a person
// choosing a format and then pressing "Export" leaves the dialog's opening and the list's closing behind;
// a click in their wake would count their work as the export's.
async function pageQuiet(app) {
  const end = Date.now() + 3000;
  for (let before = pageThreadCpuMs(app); before !== null && Date.now() < end;) {
    await new Promise((r) => setTimeout(r, 250));
    const now = pageThreadCpuMs(app);
    if (now - before < 5) return;
    before = now;
  }
}

async function exportOnce(app, downloads, format, label) {
  await markButton(app, 'Export');
  await app.session.execute('window.__benchButton.click(); return true;');
  await waitFor(() => app.session.execute('return !!document.getElementById("export-format");'), { what: 'the export dialog' });
  await app.session.execute(`document.getElementById('export-format').closest('.p-dropdown').click(); return true;`);
  await waitFor(() => app.session.execute(`const o = document.querySelector('li[role="option"][aria-label="${label}"]'); if (!o) return false; o.click(); return true;`), { what: label });
  await markButton(app, 'Export', '.p-dialog-footer button');
  await pageQuiet(app);
  const before = new Set(readdirSync(downloads));
  const file = fileAppears(downloads, format, before);
  try {
    const cpuBefore = pageThreadCpuMs(app);
    await app.session.execute(exportClickScript);
    const { name, at } = await file.found;
    const cpuAfter = pageThreadCpuMs(app);
    const text = `as ${format.toUpperCase()}.`;
    await waitFor(() => app.session.execute(
      `return [...document.querySelectorAll('.p-toast-message')].some((t) => t.innerText.includes(arguments[0]));`, [text]),
    { what: `"${text}"`, timeoutMs: 600000, intervalMs: 20 });
    const page = await app.session.execute(`window.__meter.on = false;
      const at = (name) => { const e = performance.getEntriesByName(name).pop(); return e ? performance.timeOrigin + e.startTime : null; };
      const built = performance.getEntriesByName('qy-export-built').pop();
      return { clickAt: window.__benchClickAt, madeAt: at('qy-export-made'), handedAt: at('qy-export-handed'),
        postedAt: at('qy-export-posted'), workerMs: built && built.detail ? built.detail.workerMs : null,
        loopGap: window.__meter.loopGap, maxGap: window.__meter.maxGap, turns: window.__benchTurns,
        marks: ['qy-export-made', 'qy-export-handed'].map((n) => at(n) && Math.round(at(n) - window.__benchClickAt)) };`);
    await waitFor(() => app.session.execute('return !document.querySelector(".p-dialog-mask");'), { what: 'the dialog to close' });
    await app.session.execute('document.querySelectorAll(".p-toast-icon-close").forEach((b) => b.click()); return true;');
    // The page's own marks (where it sets them) split the time: making the file, handing it over, and the
    // web view's download into the folder.
    // Where the worker made the file: the click's turn up to the jobs posted to it (their copy included), and
    // the worker's own time making the bytes.
    const split = page.madeAt && page.handedAt && page.madeAt > page.clickAt
      ? { made: page.madeAt - page.clickAt, handed: page.handedAt - page.madeAt, download: at - page.handedAt,
        posted: page.postedAt && page.postedAt > page.clickAt ? page.postedAt - page.clickAt : null, worker: page.workerMs } : null;
    const cpu = cpuBefore === null || cpuAfter === null ? null : cpuAfter - cpuBefore;
    return { file: path.join(downloads, name), elapsed: at - page.clickAt, split, cpu, loopGap: page.loopGap, maxGap: page.maxGap,
      turns: `${page.turns.join(', ') || 'none'} (file made at ${page.marks[0]} ms, handed at ${page.marks[1]} ms, in the folder at ` +
        `${Math.round(at - page.clickAt)} ms)` };
  } finally {
    file.close();
  }
}

// The floor of the hand-over in the same window, with no dialog, no toast and no store change: the page wraps
// `size` bytes it holds already in a Blob behind a temporary link (the export's road), clicked; timed from the
// Blob (or, with `ready`, from the click on a Blob made beforehand) to the file in the folder.
async function blobDownloadMs(app, downloads, format, size, ready) {
  const before = new Set(readdirSync(downloads));
  const file = fileAppears(downloads, format, before);
  try {
    await app.session.execute(`if (!window.__floorBytes || window.__floorBytes.length !== arguments[0])
        window.__floorBytes = new Uint8Array(arguments[0]).fill(65);
      window.__floorBlob = arguments[1] ? new Blob([window.__floorBytes], { type: arguments[2] }) : null;
      return true;`, [size, ready, 'application/octet-stream']);
    await new Promise((r) => setTimeout(r, 300));
    await app.session.execute(`window.__benchClickAt = performance.timeOrigin + performance.now();
      const blob = window.__floorBlob || new Blob([window.__floorBytes], { type: 'application/octet-stream' });
      const url = URL.createObjectURL(blob);
      const link = document.createElement('a');
      link.href = url;
      link.download = 'floor-' + Math.round(window.__benchClickAt) + '.' + arguments[0];
      link.style.display = 'none';
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 30000);
      return true;`, [format]);
    const { at } = await file.found;
    const clickAt = await app.session.execute('window.__floorBlob = null; return window.__benchClickAt;');
    return at - clickAt;
  } finally {
    file.close();
  }
}

// The same file from the same rows in plain Node, written beside the page's.
function plainFile(format, doc, dir) {
  const t0 = process.hrtime.bigint();
  let bytes;
  if (format === 'json') {
    bytes = JSON.stringify(doc, null, 2);
  } else {
    const book = sheetJs.utils.book_new();
    sheetJs.utils.book_append_sheet(book, sheetJs.utils.json_to_sheet(doc.runs, { header: Object.keys(doc.runs[0]) }), 'runs');
    const summary = [['session_id', doc.sessionId], ['scenario_name', doc.scenarioName], ['exported_at', doc.exportedAt],
      ['total_runs', doc.runs.length], ['completed_runs', doc.runs.length], ['failed_runs', 0],
      ...Object.entries(doc.options).map(([k, v]) => [k.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`), v])]
      .map(([metric, value]) => ({ metric, value }));
    sheetJs.utils.book_append_sheet(book, sheetJs.utils.json_to_sheet(summary, { header: ['metric', 'value'] }), 'summary');
    bytes = format === 'csv' ? sheetJs.utils.sheet_to_csv(book.Sheets.runs) : sheetJs.write(book, { bookType: 'xlsx', type: 'buffer' });
  }
  writeFileSync(path.join(dir, `plain.${format}`), bytes);
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, bytes };
}

async function exportBench() {
  const models = Array.from({ length: 100 }, (_, i) => ({ id: `m-${String(i + 1).padStart(3, '0')}` }));
  const fake = await startFakeProvider({ openaiModels: models });
  const answer = 'lorem ipsum dolor sit amet, '.repeat(80).slice(0, 2048);
  for (const m of models) fake.behave(m.id, { text: answer });
  const dirs = makeHome('qy-bench-export-');
  const downloads = path.join(dirs.root, 'downloads');
  const plainDir = path.join(dirs.root, 'plain');
  mkdirSync(downloads);
  mkdirSync(plainDir);
  const app = await App.launch({ dirs, env: { QUILLORY_OPENAI_ORIGIN: fake.origin, XDG_DOWNLOAD_DIR: downloads } });
  await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
  try {
    const { providerId: provider } = await addProviderAndModels(app, { name: 'OpenAI', kind: 'openai', apiKey: 'k' },
      models.map((m) => ({ id: m.id })));
    const variants = variantsOf(10, (i) => `Variant ${i + 1}`);
    await app.invoke('recent_session_save', { payload: { prompt: variants[0].text, promptVariants: variants, activeVariantId: 'v1',
      selectedModels: models.map((m) => `${provider}::${m.id}`) } });
    await reloadStudio(app);
    await runAll(app, 1000);
    const page = Object.fromEntries(FORMATS.map(([f]) => [f, []]));
    const files = {};
    // Rounds of one export per format, so the machine's slow moments fall on every format alike.
    for (let round = 0; round < EXPORTS; round += 1) {
      for (const [format, label] of FORMATS) {
        const r = await exportOnce(app, downloads, format, label);
        page[format].push(r);
        files[format] = r.file;
      }
    }
    // The hand-over's floors, for a file of each format's size.
    const floors = {};
    for (const [format] of FORMATS) {
      const size = readFileSync(files[format]).length;
      floors[format] = { blob: [], ready: [] };
      for (let i = 0; i < EXPORTS; i += 1) {
        floors[format].blob.push(await blobDownloadMs(app, downloads, format, size, false));
        floors[format].ready.push(await blobDownloadMs(app, downloads, format, size, true));
      }
    }
    // The rows of the last JSON file; each floor file is made from them. The JSON and CSV files are compared
    // with the page's, the CSV's rows given its own export's session id and time (an XLSX file holds its
    // write time as well).
    const doc = JSON.parse(readFileSync(files.json, 'utf8'));
    const out = {};
    for (const [format] of FORMATS) {
      plainFile(format, doc, plainDir);
      const runs = Array.from({ length: EXPORTS }, () => plainFile(format, doc, plainDir));
      const pageFile = readFileSync(files[format]);
      let same = null;
      if (format === 'json') same = Buffer.compare(pageFile, Buffer.from(runs[0].bytes)) === 0;
      if (format === 'csv') {
        const [sessionId, , , timestamp] = pageFile.toString('utf8').split('\n')[1].split(',');
        const own = { ...doc, runs: doc.runs.map((row) => ({ ...row, session_id: sessionId, timestamp })) };
        same = Buffer.compare(pageFile, Buffer.from(plainFile(format, own, plainDir).bytes)) === 0;
      }
      out[format] = { page: page[format], plainMs: runs.map((p) => p.ms), bytes: pageFile.length, same, floors: floors[format] };
    }
    // The floor of the JSON figure in the web view: its own engine turning the same document into the file's
    // bytes (the worker's work, on the page's thread here), beside plain Node's JSON.stringify of it; back to
    // back, and each after 1.5 s at rest, as an export comes (WebKit's engine hands back the memory of an idle
    // page and faults it in again on the next burst, where Node does not slow down).
    const text = readFileSync(files.json, 'utf8');
    for (const [restMs, engine, node] of [[0, 'engineMs', 'nodeStringifyMs'], [1500, 'engineRestedMs', 'nodeRestedMs']]) {
      out.json[engine] = await app.session.executeAsync(`const [text, restMs, done] = arguments;
        const doc = JSON.parse(text);
        (async () => {
          const times = [];
          for (let i = 0; i < 5; i += 1) {
            if (restMs) await new Promise((r) => setTimeout(r, restMs));
            const t = performance.now();
            new TextEncoder().encode(JSON.stringify(doc, null, 2));
            times.push(performance.now() - t);
          }
          return times.sort((a, b) => a - b)[2];
        })().then(done, (e) => done(String(e)));`, [text, restMs], { timeoutMs: 60000 });
      const times = [];
      for (let i = 0; i < 5; i += 1) {
        if (restMs) await new Promise((r) => setTimeout(r, restMs));
        const t = process.hrtime.bigint();
        Buffer.from(JSON.stringify(doc, null, 2));
        times.push(Number(process.hrtime.bigint() - t) / 1e6);
      }
      out.json[node] = median(times);
    }
    return out;
  } finally {
    await app.quit();
    await fake.close();
    dirs.remove();
  }
}

// ---- start-up to the first studio frame, with and without a 1 MB recent session ----
// The page marks the frame after the studio first replaced the loading screen ("qy-studio-first-frame");
// the figure is that mark's time from the page's navigation start.
async function firstFrameMs(session) {
  const dirs = makeHome('qy-bench-start-');
  try {
    if (session) {
      const seed = await App.launch({ dirs, keepHome: true });
      await seed.invoke('recent_session_save', { payload: session });
      await seed.quit();
    }
    const app = await App.launch({ dirs, keepHome: true });
    try {
      return await waitFor(() => app.session.execute(
        'const e = performance.getEntriesByName("qy-studio-first-frame")[0]; return e ? e.startTime : null;'),
      { what: 'the first studio frame', timeoutMs: 60000, intervalMs: 20 });
    } finally {
      await app.quit();
    }
  } finally {
    dirs.remove();
  }
}

const bigSession = () => {
  const variants = variantsOf(50, (i) => `Variant ${i + 1} `.padEnd(20 * 1024, 'x'));
  return { prompt: variants[0].text, promptVariants: variants, activeVariantId: 'v1', placeholderValues: {}, modelParameters: '{}',
    selectedModels: [], modelSearch: '' };
};

if (part('save')) {
const save = await saveBench();
console.log(`save of ${OUTPUTS} × 1 MB data-address outputs: ${fmt(save.elapsed)} ms "Save" → toast; plain write of the same ` +
  `100 MB ${fmt(save.plainMs)} ms; ratio ${x(save.elapsed, save.plainMs)} (aim <= 3×); longest frame gap ${fmt(save.maxGap)} ms, ` +
  `longest event-loop gap ${fmt(save.loopGap)} ms (aim <= 50 ms)`);
console.log(`  ${save.files} files written, ${save.sameFiles} of them holding the image's bytes`);
console.log(`  floors in the same page: decoding the ${OUTPUTS} addresses ${fmt(save.decodeMs)} ms; carrying the ${OUTPUTS} ` +
  `bodies to the shell's upload address (answered at once, nothing read) ${fmt(save.carryMs)} ms one at a time, ` +
  `${fmt(save.carry4Ms)} ms four at once; the two over the plain write ${x(save.decodeMs + save.carryMs, save.plainMs)} ` +
  `one at a time, ${x(save.decodeMs + save.carry4Ms, save.plainMs)} four at once`);
}

if (part('export')) {
const exp = await exportBench();
const range = (list) => `${fmt(Math.min(...list))}–${fmt(Math.max(...list))}`;
for (const [format, r] of Object.entries(exp)) {
  const elapsed = r.page.map((p) => p.elapsed);
  const ratios = r.page.map((p) => p.elapsed / median(r.plainMs));
  const loop = r.page.map((p) => p.loopGap);
  console.log(`export of 10 × 100 (1,000 rows, 2 KB answers) as ${format.toUpperCase()} (${(r.bytes / 1024 / 1024).toFixed(2)} MB` +
    `${r.same === null ? '' : r.same ? ', the same bytes as plain Node' : ', NOT the bytes plain Node makes'}): ` +
    `"Export" → file ${fmt(median(elapsed))} ms (${range(elapsed)}, ${EXPORTS} exports); plain Node ${fmt(median(r.plainMs))} ms; ` +
    `ratio ${x(median(elapsed), median(r.plainMs))} (${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}×, aim <= 1.5×); ` +
    `longest event-loop gap ${fmt(median(loop))} ms (max ${fmt(Math.max(...loop))}, aim <= 50 ms)`);
  if (r.engineMs !== undefined) {
    console.log(`  the same document to bytes in the web view's engine ${fmt(r.engineMs)} ms, in Node ${fmt(r.nodeStringifyMs)} ms ` +
      `(the engine alone ${x(r.engineMs, r.nodeStringifyMs)}; with the file write, Node's floor above is ${fmt(median(r.plainMs))} ms)`);
    console.log(`  the same, each after 1.5 s at rest: the engine ${fmt(r.engineRestedMs)} ms, Node ${fmt(r.nodeRestedMs)} ms ` +
      `(${x(r.engineRestedMs, r.nodeRestedMs)}; the engine rested over the engine run back to back ${x(r.engineRestedMs, r.engineMs)})`);
  }
  const cpu = r.page.map((p) => p.cpu).filter((c) => c !== null);
  if (cpu.length) console.log(`  the page's thread on the CPU from the click to the file: ${fmt(median(cpu))} ms (median; ${range(cpu)})`);
  if (TURNS) for (const p of r.page) console.log(`  turns over 40 ms: ${p.turns}`);
  const splits = r.page.map((p) => p.split).filter(Boolean);
  if (splits.length) {
    const part = (k) => fmt(median(splits.map((p) => p[k])));
    console.log(`  of which: file made on the page ${part('made')} ms, handed to the web view ${part('handed')} ms, ` +
      `the web view's download into the folder ${part('download')} ms (medians)`);
    const posted = splits.map((p) => p.posted).filter((v) => typeof v === 'number');
    const worker = splits.map((p) => p.worker).filter((v) => typeof v === 'number');
    if (posted.length && worker.length) {
      console.log(`  in the making: the click's turn with the jobs posted to the worker ${fmt(median(posted))} ms; the worker ` +
        `making the bytes ${fmt(median(worker))} ms (${x(median(worker), median(r.plainMs))} plain Node's whole time)`);
    }
  }
  if (r.floors) {
    const blob = median(r.floors.blob);
    const ready = median(r.floors.ready);
    console.log(`  floors in the same window: a Blob of the file's size behind a temporary link, Blob → file ${fmt(blob)} ms ` +
      `(${range(r.floors.blob)}), a Blob made beforehand click → file ${fmt(ready)} ms (${range(r.floors.ready)}); ` +
      `the first over plain Node ${x(blob, median(r.plainMs))}`);
    const worker = splits.map((p) => p.worker).filter((v) => typeof v === 'number');
    if (worker.length) {
      const floor = median(worker) + ready;
      console.log(`  the road's floor (the worker's making + the download of a ready Blob) ${fmt(floor)} ms, ` +
        `${x(floor, median(r.plainMs))} plain Node`);
    }
  }
}
}

if (part('start')) {
const session = bigSession();
console.log(`recent session of ${(JSON.stringify(session).length / 1024 / 1024).toFixed(2)} MB`);
const without = [];
const withSession = [];
for (let i = 0; i < STARTS; i += 1) {
  without.push(await firstFrameMs(null));
  withSession.push(await firstFrameMs(session));
}
console.log(`first studio frame: ${fmt(median(withSession))} ms with the session, ${fmt(median(without))} ms without ` +
  `(median of ${STARTS}); ratio ${x(median(withSession), median(without))} (aim <= 1.1×)`);
}
