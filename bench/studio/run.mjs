// The studio at work, each figure beside a baseline measured in the same run:
// - start-up: process start to the page's first native call, the PSS of the process tree once settled (also
//   by process, with each process's anonymous memory) and the CPU time it used until then, on a first start
//   (a fresh home) and on a later one (a home the program started in before), against the bare
//   GTK + WebKitGTK window (bench_studio_bare) with a small page, and against the same bare window serving
//   our page (bench_shell_baseline), the floor of what our page costs; --later MS reads the memory again that
//   long after the first call;
// - key → drawn frame in a 50 KB prompt, against a plain textarea with the same text in the same window, in
//   a fresh studio and with the answers of a 10 × 10 run on screen;
// - the saved-model dialog over a catalogue of 1,000 models: to the list and to the open dropdown, against
//   the catalogue call alone;
// - a 10 variants × 10 models run against the fake provider, each answer held 500 ms: Run → last grid cell
//   as a ratio to 500 ms and to the same hundred requests sent straight through the bridge, in how many
//   frames the cells landed, and the page's longest main-thread stall (frame gaps, event-loop gaps, long
//   tasks where the webview reports them).
// Run under the test environment:  scripts/with-test-env.sh node bench/studio/run.mjs [--rounds N]
//   [--starts N] [--keys N] [--only startup] [--later MS] (QUILLORY_BINARY picks another build of the program;
//   the baselines come from QUILLORY_BUILD_DIR/bench: cmake --build <dir> --target bench_shell_baseline bench_studio_bare)
// Aims: run within 1.05× of the bridge floor, no frame gap over 50 ms; typing within 1.3× of the plain
// textarea with the grid on screen; start-up within 1.3× and PSS within 1.25× of the bare window with a small
// page; the 1,000-model dropdown open within 100 ms of the reply.
import { existsSync } from 'node:fs';
import path from 'node:path';

import { App, appBinary, buildDir, makeHome, waitFor } from '../../e2e/lib/app.mjs';
import { startFakeProvider } from '../../e2e/fakes/provider.mjs';
import { addProviderAndModels } from '../../e2e/lib/setup.mjs';
import { median, startOnce as startWith } from '../lib/startup.mjs';

const HOLD_MS = 500;
const VARIANTS = 10;
const MODELS = 10;
const CATALOGUE = 1000;
const PROMPT_BYTES = 50 * 1024;
const SETTLE_MS = 2500;
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const ROUNDS = arg('rounds', 5);
const STARTS = arg('starts', 5);
const KEYS = arg('keys', 15);
const LATER_MS = arg('later', 0);

const fmt = (n) => n.toFixed(1);
const ROLES = ['ui', 'web', 'network'];
const x = (a, b) => `${(a / b).toFixed(2)}×`;

// ---- start-up and memory, without WebDriver ----
const startOnce = async (binary, { home = null } = {}) => {
  const { startupMs, pssMiB, cpuMs, pssByProcess, anonByProcess, later } =
    await startWith(binary, SETTLE_MS, { laterMs: LATER_MS, home });
  return { startupMs, pss: pssMiB, cpuMs, later: later ? later.pssMiB : 0, laterWebAnon: later ? later.anonByProcess.web : 0,
    ...Object.fromEntries(ROLES.map((r) => [`pss_${r}`, pssByProcess[r] ?? 0])),
    ...Object.fromEntries(ROLES.map((r) => [`anon_${r}`, anonByProcess[r] ?? 0])) };
};

const BINARIES = {
  ours: appBinary(),
  bareSmall: path.join(buildDir(), 'bench', 'bench_studio_bare'),
  bareOurs: path.join(buildDir(), 'bench', 'bench_shell_baseline'),
};

// The medians of each program's starts.
function summarise(runs) {
  const m = (k, f) => median(runs[k].map((r) => r[f]));
  return Object.fromEntries(Object.keys(runs).map((k) => [k, { startupMs: m(k, 'startupMs'), pss: m(k, 'pss'),
    cpuMs: m(k, 'cpuMs'), later: m(k, 'later'), laterWebAnon: m(k, 'laterWebAnon'), byProcess: Object.fromEntries(ROLES.map((r) => [r, m(k, `pss_${r}`)])),
    anonByProcess: Object.fromEntries(ROLES.map((r) => [r, m(k, `anon_${r}`)])) }]));
}

// First starts, each in a home of its own (ours asks the consent question there).
async function startups() {
  for (const b of Object.values(BINARIES)) if (!existsSync(b)) throw new Error(`missing ${b}`);
  const runs = { ours: [], bareSmall: [], bareOurs: [] };
  // Interleaved, so a busy moment of the machine falls on all three alike.
  for (let i = 0; i < STARTS; i += 1) for (const [k, b] of Object.entries(BINARIES)) runs[k].push(await startOnce(b));
  return summarise(runs);
}

// A later start, as a user's every start after the first: each program in a home it has started in before
// (ours with the first-start consent question answered there, so it is not asked again).
async function laterStartups() {
  const homes = {};
  const runs = {};
  try {
    for (const [k, b] of Object.entries(BINARIES)) {
      homes[k] = makeHome('qy-bench-later-');
      runs[k] = [];
      if (k === 'ours') await (await App.launch({ dirs: homes[k], keepHome: true })).quit();
      else await startOnce(b, { home: homes[k] });
    }
    for (let i = 0; i < STARTS; i += 1) for (const [k, b] of Object.entries(BINARIES)) runs[k].push(await startOnce(b, { home: homes[k] }));
  } finally {
    for (const h of Object.values(homes)) h.remove();
  }
  return summarise(runs);
}

const start = await startups();
const later = await laterStartups();

const byProcess = (r, f = 'byProcess') => ROLES.map((k) => fmt(r[f][k])).join(' / ');
const signed = (n) => `${n >= 0 ? '+' : ''}${fmt(n)}`;
const excess = (r, f = 'byProcess') => ROLES.map((k) => signed(r[f][k] - start.bareSmall[f][k])).join(' / ');

const startupLines = () => [
  `start-up to the first native call: ours ${fmt(start.ours.startupMs)} ms, bare window with a small page ` +
    `${fmt(start.bareSmall.startupMs)} ms (${x(start.ours.startupMs, start.bareSmall.startupMs)}; aim <= 1.30×), bare window ` +
    `with our page ${fmt(start.bareOurs.startupMs)} ms (${x(start.bareOurs.startupMs, start.bareSmall.startupMs)})`,
  `PSS settled: ours ${fmt(start.ours.pss)} MiB, bare small page ${fmt(start.bareSmall.pss)} MiB ` +
    `(${x(start.ours.pss, start.bareSmall.pss)}; aim <= 1.25×), bare with our page ${fmt(start.bareOurs.pss)} MiB ` +
    `(${x(start.bareOurs.pss, start.bareSmall.pss)})`,
  // The floor of the memory figure, process by process: the bare window serving our page carries the page's
  // own cost, so what ours holds above it is the program's, and what it holds above the small page is the page's.
  `PSS settled by process (program / web / network, MiB): ours ${byProcess(start.ours)}, bare small page ` +
    `${byProcess(start.bareSmall)}, bare with our page ${byProcess(start.bareOurs)}; above the bare small page: ` +
    `ours ${excess(start.ours)}, bare with our page ${excess(start.bareOurs)}`,
  `anonymous memory settled by process (program / web / network, MiB): ours ${byProcess(start.ours, 'anonByProcess')}, ` +
    `bare small page ${byProcess(start.bareSmall, 'anonByProcess')}, bare with our page ` +
    `${byProcess(start.bareOurs, 'anonByProcess')}`,
  ...(LATER_MS ? [
    // By then the web process's compiler and collector helper threads, idle since the start-up work, have ended.
    `PSS ${fmt(LATER_MS / 1000)} s after the first call: ours ${fmt(start.ours.later)} MiB, bare small page ` +
      `${fmt(start.bareSmall.later)} MiB (${x(start.ours.later, start.bareSmall.later)}), bare with our page ` +
      `${fmt(start.bareOurs.later)} MiB (${x(start.bareOurs.later, start.bareSmall.later)}); the web process's ` +
      `anonymous memory then ${fmt(start.ours.laterWebAnon)} / ${fmt(start.bareSmall.laterWebAnon)} / ` +
      `${fmt(start.bareOurs.laterWebAnon)} MiB (settled: ${fmt(start.ours.anonByProcess.web)} / ` +
      `${fmt(start.bareSmall.anonByProcess.web)} / ${fmt(start.bareOurs.anonByProcess.web)})`] : []),
  `CPU of the process tree from start to settled: ours ${start.ours.cpuMs.toFixed(0)} ms, bare small page ` +
    `${start.bareSmall.cpuMs.toFixed(0)} ms (${x(start.ours.cpuMs, start.bareSmall.cpuMs)}), bare with our page ` +
    `${start.bareOurs.cpuMs.toFixed(0)} ms (${x(start.bareOurs.cpuMs, start.bareSmall.cpuMs)})`,
  `a later start (each program in a home it started in before; ours with the consent question answered): ` +
    `start-up ours ${fmt(later.ours.startupMs)} ms, bare small page ${fmt(later.bareSmall.startupMs)} ms ` +
    `(${x(later.ours.startupMs, later.bareSmall.startupMs)}; aim <= 1.30×), bare with our page ` +
    `${fmt(later.bareOurs.startupMs)} ms (${x(later.bareOurs.startupMs, later.bareSmall.startupMs)}); PSS settled ours ` +
    `${fmt(later.ours.pss)} MiB, bare small page ${fmt(later.bareSmall.pss)} MiB (${x(later.ours.pss, later.bareSmall.pss)}; ` +
    `aim <= 1.25×), bare with our page ${fmt(later.bareOurs.pss)} MiB (${x(later.bareOurs.pss, later.bareSmall.pss)}); ` +
    `by process (program / web / network, MiB) ${byProcess(later.ours)}, ${byProcess(later.bareSmall)}, ${byProcess(later.bareOurs)}`,
];

// --only startup: the start-up and memory figures alone, without the window driven over WebDriver.
const onlyArg = process.argv.indexOf('--only');
if (onlyArg > 0 && process.argv[onlyArg + 1] === 'startup') {
  console.log('== summary (ratios to baselines measured in this run) ==');
  for (const l of startupLines()) console.log(l);
  process.exit(0);
}

const models = Array.from({ length: CATALOGUE }, (_, i) => ({ id: `bench-model-${String(i + 1).padStart(4, '0')}` }));
const runModels = models.slice(0, MODELS);
const fake = await startFakeProvider({ openaiModels: models, delayMs: HOLD_MS });
const app = await App.launch({ env: { QUILLORY_OPENAI_ORIGIN: fake.origin } });

// Key → drawn frame: one character inserted at the caret as a typed key inserts it, then the time to the end
// of the next frame (a frame callback, then a task after it, so style, layout and paint of that frame are
// counted). The same for a plain textarea of the same size and text laid over the page, with nothing
// listening.
const typingScript = `
  const [keys, bytes, done] = arguments;
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  const afterFrame = () => new Promise((r) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = () => r(); ch.port2.postMessage(0); }));
  const line = 'The quick brown fox jumps over the lazy dog while the studio keeps every answer. ';
  let text = '';
  while (text.length < bytes) text += line + (text.length % 800 < line.length ? '\\n' : '');
  text = text.slice(0, bytes);
  const type = async (el) => {
    const times = [];
    for (let i = 0; i < keys; i++) {
      const t0 = performance.now();
      // Through the editing path, as a typed key goes: one character at the caret, then an input event.
      if (!document.execCommand('insertText', false, 'a')) {
        setter.call(el, el.value + 'a');
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }
      await afterFrame();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  };
  (async () => {
    const area = document.querySelector('#prompt-main');
    const original = area.value;
    setter.call(area, text);
    area.dispatchEvent(new Event('input', { bubbles: true }));
    await afterFrame(); await afterFrame();
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
    const studio = await type(area);
    setter.call(area, original);
    area.dispatchEvent(new Event('input', { bubbles: true }));
    await afterFrame();
    const rect = area.getBoundingClientRect();
    const css = getComputedStyle(area);
    const plain = document.createElement('textarea');
    Object.assign(plain.style, { position: 'fixed', left: rect.left + 'px', top: rect.top + 'px', width: rect.width + 'px',
      height: rect.height + 'px', font: css.font, zIndex: 99999 });
    plain.value = text;
    document.body.appendChild(plain);
    await afterFrame(); await afterFrame();
    plain.focus();
    plain.setSelectionRange(plain.value.length, plain.value.length);
    const bare = await type(plain);
    plain.remove();
    await afterFrame();
    return { studio, bare };
  })().then(done, (e) => done('error: ' + e.message));`;
const typing = async () => {
  const r = await app.session.executeAsync(typingScript, [KEYS, PROMPT_BYTES], { timeoutMs: 120000 });
  if (typeof r !== 'object') throw new Error(`typing: ${r}`);
  return r;
};

const exec = (script, args) => app.session.execute(script, args);
const execAsync = (script, args) => app.session.executeAsync(script, args, { timeoutMs: 60000 });

try {
  await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
  const { providerId } = await addProviderAndModels(app, { name: 'Bench', kind: 'openai', apiKey: 'sk-bench' },
    runModels.map((m) => ({ id: m.id })));
  // The studio reads its lists when it mounts.
  await exec('location.reload(); return true;');
  await app.waitForBridge();
  await waitFor(() => exec(`return document.querySelectorAll('[data-model-key] label').length === ${MODELS}`),
    { timeoutMs: 30000, what: 'the saved models in the studio' });

  const freshTyping = await typing();

  // The saved-model dialog over 1,000 models: the catalogue call alone, then the dialog to its list and to
  // the open dropdown.
  const catalogueCall = [];
  for (let i = 0; i < 3; i += 1) {
    catalogueCall.push(await execAsync(`const [providerId, done] = arguments; const t = performance.now();
      window.__QUILLORY__.invoke('provider_list_models', { providerId }).then((l) => done(l.length ? performance.now() - t : 'empty'), (e) => done('error: ' + e));`,
    [providerId]));
  }
  const dialogRuns = [];
  for (let i = 0; i < 3; i += 1) {
    const r = await execAsync(`
      const [done] = arguments;
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const until = async (fn) => { for (let i = 0; i < 2000; i++) { if (fn()) return performance.now(); await frame(); } throw new Error('dialog timed out'); };
      (async () => {
        const t0 = performance.now();
        document.querySelector('[aria-label="Add model"]').click();
        const modelBox = () => document.querySelector('#add-model')?.closest('.p-dropdown');
        const list = await until(() => modelBox() && !modelBox().classList.contains('p-disabled')
          && !document.body.textContent.includes('Loading catalog…'));
        const t1 = performance.now();
        modelBox().click();
        const open = await until(() => document.querySelectorAll('.p-dropdown-panel li[role="option"]').length > 0);
        const options = document.querySelectorAll('.p-dropdown-panel li[role="option"]').length;
        document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        await frame();
        // The form dialogs close on Escape themselves; Cancel closes one the key left open.
        [...document.querySelectorAll('.p-dialog-footer button')].find((b) => b.textContent.trim() === 'Cancel')?.click();
        await until(() => !document.querySelector('.p-dialog'));
        return { list: list - t0, open: open - t1, total: open - t0, options };
      })().then(done, (e) => done('error: ' + e.message));`, []);
    if (typeof r !== 'object') throw new Error(`dialog: ${r}`);
    dialogRuns.push(r);
  }

  // Ten models ticked and ten variants written through the page's own controls.
  const setup = await execAsync(`
    const [variants, done] = arguments;
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    const until = async (fn) => { for (let i = 0; i < 400; i++) { const v = fn(); if (v) return v; await wait(25); } throw new Error('setup timed out'); };
    const setText = (el, value) => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    (async () => {
      await until(() => document.querySelectorAll('[data-model-key] label').length === ${MODELS});
      for (const label of document.querySelectorAll('[data-model-key] label')) { label.click(); await wait(10); }
      for (let v = 0; v < variants; v++) {
        if (v > 0) {
          [...document.querySelectorAll('button')].find((b) => /Add variant|Duplicate/.test(b.textContent)).click();
          await wait(20);
        }
        setText(await until(() => document.querySelector('#prompt-main')), 'Variant ' + (v + 1) + ': say something about {{topic}}');
        await wait(20);
      }
      const run = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Run ·'));
      return run ? run.textContent : 'no run button';
    })().then(done, (e) => done('error: ' + e.message));`, [VARIANTS]);
  if (!setup.includes(`${VARIANTS}×${MODELS}`)) throw new Error(`setup failed: ${setup}`);

  const results = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const r = await execAsync(`
      const [cells, done] = arguments;
      const table = document.querySelector('[data-testid="variant-model-matrix"]');
      const run = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Run ·'));
      let maxGap = 0;
      let last = performance.now();
      let frames = 0;
      let longest = 0;
      let observer = null;
      // Long tasks where the webview reports them (WebKit does not); the gaps below measure the stall regardless.
      if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
        observer = new PerformanceObserver((list) => { for (const e of list.getEntries()) longest = Math.max(longest, e.duration); });
        observer.observe({ type: 'longtask', buffered: false });
      }
      let finished = false;
      // Event-loop gaps apart from frame gaps: a ping through a message channel.
      let loopGap = 0, loopLast = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => { const n = performance.now(); loopGap = Math.max(loopGap, n - loopLast); loopLast = n; if (!finished) setTimeout(() => ch.port2.postMessage(0), 1); };
      ch.port2.postMessage(0);
      // Gaps over 50 ms, with when they ended (from the press of Run), to tell where a stall comes from.
      const stalls = [];
      const frame = (t) => {
        if (t - last > 50) stalls.push(Math.round(t - last) + ' ms ending at ' + Math.round(performance.now() - start));
        maxGap = Math.max(maxGap, t - last); last = t; frames++; if (!finished) requestAnimationFrame(frame);
      };
      const filled = () => table.querySelectorAll('td[data-status="done"], td[data-status="failed"]').length;
      let start = 0;
      // The frames in which cells landed, and when: one batch per frame that drew new answers.
      let lastFilled = 0;
      const batches = [];
      const mo = new MutationObserver(() => {
        const now = filled();
        if (now > lastFilled) {
          const at = performance.now() - start;
          if (batches.length && batches[batches.length - 1].frame === frames) batches[batches.length - 1].cells = now;
          else batches.push({ frame: frames, at, cells: now });
          lastFilled = now;
        }
        if (finished || now < cells) return;
        finished = true;
        const end = performance.now();
        mo.disconnect();
        // One more frame, so a stall right after the last cell is counted too.
        requestAnimationFrame(() => requestAnimationFrame(() => {
          if (observer) observer.disconnect();
          ho.disconnect();
          done({ styles, loopGap, elapsed: end - start, maxGap, frames, longTask: observer ? longest : null, batches, stalls,
                 failed: table.querySelectorAll('td[data-status="failed"]').length });
        }));
      });
      mo.observe(table, { subtree: true, attributes: true, attributeFilter: ['data-status'] });
      // Style elements added meanwhile (a component's first use injects its rules; the page restyles).
      const styles = [];
      const ho = new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if (n.nodeName === 'STYLE' || n.nodeName === 'LINK') styles.push(Math.round(performance.now() - start));
      });
      ho.observe(document.head, { childList: true, subtree: true, characterData: true });
      requestAnimationFrame((t) => {
        last = t;
        requestAnimationFrame(frame);
        start = performance.now();
        run.click();
      });`, [VARIANTS * MODELS]);
    results.push(r);
    // Let the run settle (button back to Run) before the next round.
    await app.session.executeAsync(`const done = arguments[0];
      const t = setInterval(() => { const b = [...document.querySelectorAll('button')].find((x) => x.textContent.includes('Run ·'));
        if (b && !b.disabled) { clearInterval(t); done(true); } }, 20);`);
  }

  // The floor: the same hundred requests straight through the bridge, with no studio work around them.
  const floor = await execAsync(`
    const [providerId, variants, models, done] = arguments;
    let maxGap = 0;
    let last = performance.now();
    let finished = false;
    const frame = (t) => { maxGap = Math.max(maxGap, t - last); last = t; if (!finished) requestAnimationFrame(frame); };
    let loopGap = 0;
    let loopLast = performance.now();
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      const n = performance.now();
      loopGap = Math.max(loopGap, n - loopLast);
      loopLast = n;
      if (!finished) setTimeout(() => ch.port2.postMessage(0), 1);
    };
    ch.port2.postMessage(0);
    requestAnimationFrame((t) => {
      last = t;
      requestAnimationFrame(frame);
      const start = performance.now();
      const calls = [];
      for (let v = 0; v < variants; v++) {
        for (const modelId of models) {
          calls.push(window.__QUILLORY__.invoke('chat_completion_invoke', { input: { providerId, modelId,
            messages: [{ role: 'user', content: 'Variant ' + (v + 1) }], parameters: {} } }));
        }
      }
      Promise.allSettled(calls).then(() => {
        const elapsed = performance.now() - start;
        finished = true;
        requestAnimationFrame(() => done({ elapsed, maxGap, loopGap }));
      });
    });`, [providerId, VARIANTS, runModels.map((m) => m.id)]);

  // Typing again, now with the answers of the 10 × 10 run on screen.
  const gridTyping = await typing();

  const cat = median(catalogueCall.filter((v) => typeof v === 'number'));
  const dlgList = median(dialogRuns.map((r) => r.list));
  const dlgOpen = median(dialogRuns.map((r) => r.total));
  const floorRun = floor.elapsed;
  const runMedian = median(results.map((r) => r.elapsed));
  const gapWorst = Math.max(...results.map((r) => r.maxGap));
  console.log('== summary (ratios to baselines measured in this run) ==');
  for (const l of startupLines()) console.log(l);
  console.log(`key → frame, ${PROMPT_BYTES / 1024} KB prompt, fresh studio: ${fmt(freshTyping.studio)} ms vs plain textarea ` +
    `${fmt(freshTyping.bare)} ms (${x(freshTyping.studio, freshTyping.bare)})`);
  console.log(`key → frame, ${PROMPT_BYTES / 1024} KB prompt, ${VARIANTS} × ${MODELS} answers on screen: ${fmt(gridTyping.studio)} ms ` +
    `vs plain textarea ${fmt(gridTyping.bare)} ms (${x(gridTyping.studio, gridTyping.bare)}; aim <= 1.30×)`);
  console.log(`saved-model dialog, ${CATALOGUE} models: catalogue call alone ${fmt(cat)} ms; open → list ${fmt(dlgList)} ms ` +
    `(${x(dlgList, cat)}), open → open dropdown ${fmt(dlgOpen)} ms, ${fmt(dlgOpen - cat)} ms after the reply (aim <= 100 ms); ` +
    `${dialogRuns[0].options} options drawn`);
  console.log(`${VARIANTS} × ${MODELS} run, Run → last cell (median of ${ROUNDS}): ${fmt(runMedian)} ms = ${x(runMedian, HOLD_MS)} of ` +
    `${HOLD_MS} ms and ${x(runMedian, floorRun)} of the same calls without the studio (${fmt(floorRun)} ms = ` +
    `${x(floorRun, HOLD_MS)}; aim <= 1.05×); longest frame gap ${fmt(median(results.map((r) => r.maxGap)))} ms median, ` +
    `${fmt(gapWorst)} ms worst (aim <= 50 ms)`);
  console.log(`cells landed in ${median(results.map((r) => r.batches.length))} frames (median); round 1: ` +
    results[0].batches.map((b) => `${b.cells} at ${fmt(b.at)} ms`).join(', '));
  console.log('== details ==');
  console.log(`bridge floor (the same requests without the studio): ${fmt(floor.elapsed)} ms ` +
    `(ratio ${(floor.elapsed / HOLD_MS).toFixed(2)}), longest frame gap ${fmt(floor.maxGap)} ms, ` +
    `longest event-loop gap ${fmt(floor.loopGap)} ms`);
  console.log(`studio run: ${VARIANTS} variants × ${MODELS} models, answers held ${HOLD_MS} ms, ${ROUNDS} rounds`);
  for (const [i, r] of results.entries()) {
    console.log(`  round ${i + 1}: last cell after ${fmt(r.elapsed)} ms (ratio ${(r.elapsed / HOLD_MS).toFixed(2)}), ` +
      `longest frame gap ${fmt(r.maxGap)} ms, longest event-loop gap ${fmt(r.loopGap)} ms, frames ${r.frames}, long task ${r.longTask === null ? 'n/a' : `${fmt(r.longTask)} ms`}` +
      `${r.failed ? `, ${r.failed} failed` : ''}${r.stalls.length ? `; frame gaps over 50 ms: ${r.stalls.join(', ')}` : ''}` +
      `${r.styles.length ? `; style elements added at ${r.styles.join(', ')} ms` : ''}`);
  }
  const ratio = median(results.map((r) => r.elapsed / HOLD_MS));
  console.log(`median ratio ${ratio.toFixed(2)} (aim <= 1.30); longest frame gap median ${fmt(median(results.map((r) => r.maxGap)))} ms, ` +
    `worst ${fmt(Math.max(...results.map((r) => r.maxGap)))} ms; longest event-loop gap median ` +
    `${fmt(median(results.map((r) => r.loopGap)))} ms (aim <= 50; compare with the bridge floor above)`);
  // The page around a run (frame gaps against the idle floor, memory over 40 runs beside a bare window's, a
  // 1,000-cell run).
  const { runFigures } = await import('./runFigures.mjs');
  const around = await runFigures(app, { runs: arg('runs', 40) });
  console.log('== the page around a run ==');
  for (const l of [...around.lines, ...around.details]) console.log(l);
} finally {
  await app.quit();
  await fake.close();
}
