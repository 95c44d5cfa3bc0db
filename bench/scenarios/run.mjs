// Scenarios and the export at scale, each figure beside a baseline measured in the same run:
// - saving a scenario whose run holds 100 image outputs of 1 MB each as data addresses: "Save" to the toast,
//   against writing the same 100 MB with plain file writes, and the page's longest main-thread stall;
// - exporting a 10 variants × 100 models run (1,000 rows, 2 KB answers) as XLSX and as CSV: "Export" to the
//   toast, and the longest stall;
// - start-up to the first studio frame with a 1 MB recent session, against the same start without one.
// Run under the test environment:  scripts/with-test-env.sh node bench/scenarios/run.mjs [--starts N]
// (QUILLORY_BINARY picks another build of the program.)
// Aims: the save within 3× the plain write; no stall over 100 ms in either; the first frame with the session
// within 1.1× of the one without.
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { App, makeHome, waitFor } from '../../e2e/lib/app.mjs';
import { startFakeProvider } from '../../e2e/fakes/provider.mjs';
import { median } from '../lib/startup.mjs';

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

// The page's stall meter: the longest gap between frames and between turns of the event loop.
const METER = `
  const m = { maxGap: 0, loopGap: 0, on: true };
  let last = performance.now();
  const frame = (t) => { m.maxGap = Math.max(m.maxGap, t - last); last = t; if (m.on) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  let loopLast = performance.now();
  const ch = new MessageChannel();
  ch.port1.onmessage = () => { const n = performance.now(); m.loopGap = Math.max(m.loopGap, n - loopLast); loopLast = n; if (m.on) setTimeout(() => ch.port2.postMessage(0), 1); };
  ch.port2.postMessage(0);
  window.__meter = m;`;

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
    const provider = (await app.invoke('providers_upsert', { input: { id: null, name: 'fal.ai', providerKind: 'fal', apiKey: 'k', clearApiKey: false } })).value.id;
    await app.invoke('saved_models_add', { input: { providerId: provider, modelId: 'fal-ai/bench', displayName: 'bench', modality: 'image',
      referenceImage: false, referenceAudio: false, acceptsFileAttachments: false } });
    const variants = variantsOf(OUTPUTS, (i) => `Image ${i + 1}`);
    await app.invoke('recent_session_save', { payload: { prompt: variants[0].text, selectedModels: [`${provider}::fal-ai/bench`],
      promptVariants: variants, activeVariantId: 'v1' } });
    await reloadStudio(app);
    await runAll(app, OUTPUTS);
    await markButton(app, 'Save Scenario');
    await app.session.execute('window.__benchButton.click(); return true;');
    await waitFor(() => app.session.execute('return !!document.querySelector("#s-name");'), { what: 'the save dialog' });
    await markButton(app, 'Save', '.p-dialog-footer button');
    const save = await measureClick(app, 'Scenario saved.');

    // The same bytes with plain file writes, one file per output, in a folder of the same disk.
    const dir = mkdtempSync(path.join(path.dirname(app.dirs.dataDir), 'plain-'));
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < OUTPUTS; i += 1) writeFileSync(path.join(dir, `asset_${i}.png`), image);
    const plainMs = Number(process.hrtime.bigint() - t0) / 1e6;
    rmSync(dir, { recursive: true, force: true });
    return { ...save, plainMs };
  } finally {
    await app.quit();
    server.close();
  }
}

// ---- the export of a 10 × 100 run ----
async function exportBench() {
  const models = Array.from({ length: 100 }, (_, i) => ({ id: `m-${String(i + 1).padStart(3, '0')}` }));
  const fake = await startFakeProvider({ openaiModels: models });
  const answer = 'lorem ipsum dolor sit amet, '.repeat(80).slice(0, 2048);
  for (const m of models) fake.behave(m.id, { text: answer });
  const dirs = makeHome('qy-bench-export-');
  const downloads = path.join(dirs.root, 'downloads');
  mkdirSync(downloads);
  const app = await App.launch({ dirs, env: { QUILLORY_OPENAI_ORIGIN: fake.origin, XDG_DOWNLOAD_DIR: downloads } });
  await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
  try {
    const provider = (await app.invoke('providers_upsert', { input: { id: null, name: 'OpenAI', providerKind: 'openai', apiKey: 'k', clearApiKey: false } })).value.id;
    for (const m of models) {
      await app.invoke('saved_models_add', { input: { providerId: provider, modelId: m.id, displayName: m.id, modality: 'text',
        referenceImage: false, referenceAudio: false, acceptsFileAttachments: false } });
    }
    const variants = variantsOf(10, (i) => `Variant ${i + 1}`);
    await app.invoke('recent_session_save', { payload: { prompt: variants[0].text, promptVariants: variants, activeVariantId: 'v1',
      selectedModels: models.map((m) => `${provider}::${m.id}`) } });
    await reloadStudio(app);
    await runAll(app, 1000);
    const out = {};
    for (const [format, label] of [['xlsx', 'Excel (.xlsx)'], ['csv', 'CSV (.csv)']]) {
      await markButton(app, 'Export');
      await app.session.execute('window.__benchButton.click(); return true;');
      await waitFor(() => app.session.execute('return !!document.getElementById("export-format");'), { what: 'the export dialog' });
      await app.session.execute(`document.getElementById('export-format').closest('.p-dropdown').click(); return true;`);
      await waitFor(() => app.session.execute(`const o = document.querySelector('li[role="option"][aria-label="${label}"]'); if (!o) return false; o.click(); return true;`), { what: label });
      await markButton(app, 'Export', '.p-dialog-footer button');
      out[format] = await measureClick(app, `as ${format.toUpperCase()}.`);
      await waitFor(() => app.session.execute('return !document.querySelector(".p-dialog-mask");'), { what: 'the dialog to close' });
    }
    return out;
  } finally {
    await app.quit();
    await fake.close();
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
  `longest event-loop gap ${fmt(save.loopGap)} ms (aim <= 100 ms)`);
}

if (part('export')) {
const exp = await exportBench();
for (const [format, r] of Object.entries(exp)) {
  console.log(`export of 10 × 100 (1,000 rows, 2 KB answers) as ${format.toUpperCase()}: ${fmt(r.elapsed)} ms "Export" → toast; ` +
    `longest frame gap ${fmt(r.maxGap)} ms, longest event-loop gap ${fmt(r.loopGap)} ms (aim <= 100 ms)`);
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
