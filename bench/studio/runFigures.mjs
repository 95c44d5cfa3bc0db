// The page around a run, each figure beside a baseline of the same run:
// - the longest frame gap of a 10 × 10 run, against the idle floor of the same window (the whole page
//   repainted every frame with no run), and among those gaps the frame the last cells land in and the two
//   frames after Run is pressed;
// - the frame of a small change in the answers' panel (one cell's text changed every frame, no run) beside the
//   same frames unchanged;
// - the main process's memory after runs 1, 5, 10, 20, 30 and 40 of that run in one window, its slope a run
//   from run 5 on, and the same figures of a bare GTK + WebKitGTK window (bench_shell_baseline) whose page
//   makes the same script-message calls with texts of the same sizes: what WebKit itself keeps per call;
// - a 1,000-cell run (10 variants × 100 models): the longest main-thread task from 0.5 s after the last cell
//   (the longest gap of a ping through the event loop, since WebKit reports no long tasks), and the CPU the
//   web and main processes use over the 4.5 s after that (the "Done" toast comes and goes meanwhile), beside
//   the web process's CPU under the same watch in the same window before any run.
// `runFigures(...)` is called by run.mjs with its window (10 × 10 already set up) and prints its lines there;
// alone it sets up a window of its own:
//   scripts/with-test-env.sh node bench/studio/runFigures.mjs [--runs N] [--big ROUNDS]
// Aims: longest task <= 50 ms; frame gap <= floor + 15 ms; memory flat after run 5.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { App, buildDir, waitFor } from '../../e2e/lib/app.mjs';
import { startFakeProvider } from '../../e2e/fakes/provider.mjs';
import { addProviderAndModels } from '../../e2e/lib/setup.mjs';
import { processTree, withBareWindow } from '../lib/startup.mjs';

const HOLD_MS = 500;
const BIG_MODELS = 100;
const AFTER_MS = 500;
const WATCH_MS = 4500;
const FLOOR_MS = 4000;
const MEMORY_AT = [1, 5, 10, 20, 30, 40];
// A run's call as the main process sees it: the message text of one chat call against the fake provider
// and the text of its reply.
const CALL_TEXT_BYTES = 242;
const REPLY_BYTES = 86;

const fmt = (n) => n.toFixed(1);
const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Milliseconds of CPU a process has used (user + system); its clock ticks are 100 a second on Linux.
function cpuMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * 10;
  } catch {
    return NaN;
  }
}

export function webProcess(pid) {
  return processTree(pid).find((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim().startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

// The main process's resident memory (KiB): all of it, and its private anonymous part (the heap).
function mainMemory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)[1]);
  return { rss: kib('VmRSS'), anon: kib('RssAnon') };
}

// One run, pressed through the Run button, frame gaps tracked from the press to two frames after the last
// cell. The time of the last cell is kept in the page for the watch below.
export const RUN_SCRIPT = `
  const [cells, done] = arguments;
  const table = document.querySelector('[data-testid="variant-model-matrix"]');
  const run = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Run ·'));
  if (!table || !run || run.disabled) { done('error: no grid or Run button'); return; }
  let maxGap = 0;
  let last = 0;
  let finished = false;
  let start = 0;
  // The two frames after the press: the press's own work, then the cells turning to running.
  let pressGap = 0;
  let pressFrames = 0;
  const gaps = [];
  const frame = (t) => {
    if (pressFrames < 2) {
      pressGap = Math.max(pressGap, t - last);
      pressFrames += 1;
    }
    if (t - last > 50) gaps.push(Math.round(t - last) + ' ms at ' + Math.round(performance.now() - start));
    maxGap = Math.max(maxGap, t - last);
    last = t;
    if (!finished) requestAnimationFrame(frame);
  };
  const filled = () => table.querySelectorAll('td[data-status="done"], td[data-status="failed"]').length;
  const mo = new MutationObserver(() => {
    if (finished || filled() < cells) return;
    finished = true;
    const end = performance.now();
    window.__qyLastCell = end;
    mo.disconnect();
    // The frame the last cells land in: from its start to the next frame's.
    const landedIn = last;
    let landing = 0;
    requestAnimationFrame((t1) => {
      landing = t1 - landedIn;
      requestAnimationFrame((t) => {
        maxGap = Math.max(maxGap, t - last);
        done({ elapsed: end - start, maxGap, gaps, pressGap, landing,
          failed: table.querySelectorAll('td[data-status="failed"]').length });
      });
    });
  });
  mo.observe(table, { subtree: true, attributes: true, attributeFilter: ['data-status'] });
  requestAnimationFrame((t) => {
    last = t;
    requestAnimationFrame(frame);
    start = performance.now();
    run.click();
  });`;

// Waits until `after` ms past the last cell; then (with `watch`) pings through the event loop for that long
// and gives the longest gap between two pings: the longest task the main thread ran meanwhile (plus at most
// one ping period). The pings are a timer every PING_MS, not a message loop: a loop that pings again as soon
// as it is answered keeps the web process two thirds busy by itself, which the CPU figure would count.
export const PING_MS = 5;
export const WATCH_SCRIPT = `
  const [after, watch, done] = arguments;
  const from = window.__qyLastCell + after;
  const wait = () => new Promise((r) => setTimeout(r, Math.max(0, from - performance.now())));
  (async () => {
    await wait();
    if (!watch) { done({ late: performance.now() - from }); return; }
    const t0 = performance.now();
    let last = t0;
    let longest = 0;
    const long = [];
    const ping = () => {
      const now = performance.now();
      if (now - last > 50) long.push(Math.round(now - last) + ' ms at ' + Math.round(now - window.__qyLastCell));
      longest = Math.max(longest, now - last);
      last = now;
      if (now - t0 < watch) setTimeout(ping, ${PING_MS});
      else done({ longest, long });
    };
    setTimeout(ping, ${PING_MS});
  })();`;

// The whole page repainted every frame, with no run: a veil over the window changes its colour each frame.
const FLOOR_SCRIPT = `
  const [ms, done] = arguments;
  const veil = document.createElement('div');
  Object.assign(veil.style, { position: 'fixed', inset: '0', pointerEvents: 'none', zIndex: 2147483647 });
  document.body.appendChild(veil);
  let maxGap = 0;
  let last = 0;
  let n = 0;
  let t0 = 0;
  const frame = (t) => {
    if (last) maxGap = Math.max(maxGap, t - last);
    last = t;
    n += 1;
    veil.style.background = n % 2 ? 'rgba(255,255,255,0.01)' : 'rgba(0,0,0,0.01)';
    if (t - t0 < ms) requestAnimationFrame(frame);
    else { veil.remove(); done({ maxGap, frames: n }); }
  };
  requestAnimationFrame((t) => { t0 = t; requestAnimationFrame(frame); });`;

// The frames of a small change in the answers' panel, with no run: the text of one cell on screen changes in
// every frame (and is put back at the end), beside the same frames with nothing changed. A change in the
// panel should be laid out and repainted there alone; if it is laid out with the rest of the studio, these
// frames cost about as much as the idle floor's whole-page repaint.
const CELL_CHANGE_SCRIPT = `
  const [ms, change, done] = arguments;
  const body = document.querySelector('[data-testid="variant-model-matrix"] [data-cell-body]');
  const text = body && body.firstChild;
  if (!text || text.nodeType !== 3) { done('error: no cell text'); return; }
  const original = text.data;
  const gaps = [];
  let last = 0;
  let n = 0;
  let t0 = 0;
  const frame = (t) => {
    if (last) gaps.push(t - last);
    last = t;
    n += 1;
    if (change) text.data = (n % 2 ? 'X' : 'Y') + original.slice(1);
    if (t - t0 < ms) requestAnimationFrame(frame);
    else {
      text.data = original;
      gaps.sort((a, b) => a - b);
      done({ median: gaps[Math.floor(gaps.length / 2)], frames: n });
    }
  };
  requestAnimationFrame((t) => { t0 = t; requestAnimationFrame(frame); });`;

const runSettled = (app) => waitFor(() => app.session.execute(
  `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.includes('Run ·'));
   return !!b && !b.disabled;`,
), { timeoutMs: 120000, intervalMs: 20, what: 'Run to be enabled again' });

export async function measuredRun(app, cells) {
  await runSettled(app);
  const r = await app.session.executeAsync(RUN_SCRIPT, [cells], { timeoutMs: 180000 });
  if (typeof r !== 'object') throw new Error(`run: ${r}`);
  return r;
}

// The window holds `variants` variants and `modelIds` selected, through the stored recent session that
// the studio restores when it mounts.
export async function prepareStudio(app, origin, modelIds, variants) {
  const { providerId } = await addProviderAndModels(app, { name: 'Bench', kind: 'openai', apiKey: 'sk-bench' },
    modelIds.map((id) => ({ id })));
  const promptVariants = Array.from({ length: variants }, (_, i) => ({
    id: `bench-v${i + 1}`, label: `Variant ${i + 1}`, text: `Variant ${i + 1}: say something about the sea`,
  }));
  const saved = await app.invoke('recent_session_save', {
    payload: {
      prompt: promptVariants[0].text, placeholderValues: {}, modelParameters: '{}',
      selectedModels: modelIds.map((m) => `${providerId}::${m}`), modelSearch: '',
      promptVariants, activeVariantId: promptVariants[0].id,
    },
  });
  if (!saved.ok) throw new Error(`recent_session_save: ${JSON.stringify(saved)}`);
  await app.session.execute('location.reload(); return true;');
  await app.waitForBridge();
  const want = `${variants}×${modelIds.length}`;
  await waitFor(() => app.session.execute(
    `return [...document.querySelectorAll('button')].some((b) => b.textContent.includes(arguments[0]) && !b.disabled);`,
    [want],
  ), { timeoutMs: 60000, what: `the studio with a ${want} run` });
  await waitFor(() => app.session.execute('return !!document.querySelector(\'[data-testid="variant-model-matrix"]\');'),
    { timeoutMs: 30000, what: 'the grid' });
  return providerId;
}

// A longer answer than the fake's default: a few lines, as a model writes them.
const answerText = (prompt) => `${prompt}\n${'The sea is wide and the tide keeps its own time. '.repeat(6)}\n` +
  `${'Waves fold over the sand and draw back again. '.repeat(4)}`;

// The 1,000-cell run, in a window of its own.
async function bigRun(rounds) {
  const fake = await startFakeProvider({ delayMs: HOLD_MS });
  const ids = Array.from({ length: BIG_MODELS }, (_, i) => `bench-big-${String(i + 1).padStart(3, '0')}`);
  for (const id of ids) fake.behave(id, { text: answerText });
  const app = await App.launch({ env: { QUILLORY_OPENAI_ORIGIN: fake.origin } });
  try {
    await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
    await prepareStudio(app, fake.origin, ids, 10);
    const web = webProcess(app.pid);
    // The baseline: the same watch in the same window at rest, before any run (what the meter costs itself),
    // once the studio's own start-up work is over (three half seconds in a row under 10 % of a core, 20 s at
    // most).
    for (let i = 0, quiet = 0; i < 40 && quiet < 3; i += 1) {
      const c = cpuMs(web);
      await new Promise((r) => setTimeout(r, 500));
      quiet = cpuMs(web) - c < 50 ? quiet + 1 : 0;
    }
    const rest0 = { web: cpuMs(web), at: performance.now() };
    await app.session.executeAsync(`window.__qyLastCell = performance.now(); ${WATCH_SCRIPT}`, [0, WATCH_MS], { timeoutMs: 60000 });
    const restCpu = (cpuMs(web) - rest0.web) / (performance.now() - rest0.at);
    const out = [];
    for (let i = 0; i < rounds; i += 1) {
      const run = await measuredRun(app, 10 * BIG_MODELS);
      const late = await app.session.executeAsync(WATCH_SCRIPT, [AFTER_MS, 0], { timeoutMs: 60000 });
      const cpu0 = { web: cpuMs(web), main: cpuMs(app.pid), at: performance.now() };
      const watch = await app.session.executeAsync(WATCH_SCRIPT, [AFTER_MS, WATCH_MS], { timeoutMs: 60000 });
      const wall = performance.now() - cpu0.at;
      out.push({
        ...run, late: late.late, longest: watch.longest, long: watch.long,
        webCpu: (cpuMs(web) - cpu0.web) / wall, mainCpu: (cpuMs(app.pid) - cpu0.main) / wall, restCpu,
      });
    }
    return out;
  } finally {
    await app.quit();
    await fake.close();
  }
}

// After each run, the wait before memory is read (past the autosave, the toast and the quiet time after the
// last reply, so what is measured is what the run left behind).
const settleMs = (i) => (MEMORY_AT.includes(i) ? 3500 : 2000);

// QUILLORY_BENCH_BASELINE names another bare window program (an older build's lacks the sized replies).
const bareBinary = () => process.env.QUILLORY_BENCH_BASELINE || path.join(buildDir(), 'bench', 'bench_shell_baseline');

// The floor: the bare window's main process, whose page makes `cells` calls at once a run, each a text of
// the size of a run's call, answered at once with a text of the size of its reply; read as ours is.
async function bareMemory(runs, cells) {
  const memory = new Map();
  await withBareWindow(bareBinary(), async (s, pid) => {
    await new Promise((r) => setTimeout(r, 3000));
    for (let i = 1; i <= runs; i += 1) {
      // A text that starts with a number is answered with a text of that length.
      const r = await s.executeAsync(`
        const [n, size, reply, done] = arguments;
        const h = window.webkit.messageHandlers.bench;
        const text = () => String(reply) + 'x'.repeat(size - String(reply).length);
        Promise.all(Array.from({ length: n }, () => h.postMessage(text()))).then(
          (answers) => done(answers.every((a) => a.length === reply) || 'error: a reply of another size'),
          (e) => done('error: ' + e));`, [cells, CALL_TEXT_BYTES, REPLY_BYTES], { timeoutMs: 60000 });
      if (r !== true) throw new Error(`bare window calls: ${r}`);
      await new Promise((res) => setTimeout(res, settleMs(i)));
      memory.set(i, mainMemory(pid));
    }
  });
  return memory;
}

// The least-squares slope of points [x, y]; NaN for fewer than two.
export function leastSquaresSlope(pts) {
  if (pts.length < 2) return NaN;
  const mx = pts.reduce((a, [x]) => a + x, 0) / pts.length;
  const my = pts.reduce((a, [, y]) => a + y, 0) / pts.length;
  const sxy = pts.reduce((a, [x, y]) => a + (x - mx) * (y - my), 0);
  const sxx = pts.reduce((a, [x]) => a + (x - mx) ** 2, 0);
  return sxy / sxx;
}

// KiB a run from run `from` on: the least-squares slope of the readings, which a collection cycle of a few
// runs tilts far less than the difference of two readings.
const slope = (memory, from, f) => leastSquaresSlope([...memory].filter(([n]) => n >= from).map(([n, m]) => [n, m[f]]));

// `app`: a window whose studio holds a 10 × 10 run ready to press. Returns the summary lines.
export async function runFigures(app, { runs = 40, bigRounds = 2, cells = 100, bare = true } = {}) {
  await runSettled(app);
  const floors = [];
  for (let i = 0; i < 3; i += 1) floors.push((await app.session.executeAsync(FLOOR_SCRIPT, [FLOOR_MS / 3], { timeoutMs: 60000 })).maxGap);
  const floor = Math.max(...floors);
  const rounds = [];
  const memory = new Map();
  for (let i = 1; i <= runs; i += 1) {
    rounds.push(await measuredRun(app, cells));
    await runSettled(app);
    await new Promise((r) => setTimeout(r, settleMs(i)));
    memory.set(i, mainMemory(app.pid));
  }
  const cellChange = { idle: [], changed: [] };
  for (let i = 0; i < 3; i += 1) {
    for (const [k, change] of [['idle', false], ['changed', true]]) {
      const r = await app.session.executeAsync(CELL_CHANGE_SCRIPT, [1000, change], { timeoutMs: 60000 });
      if (typeof r !== 'object') throw new Error(`cell change: ${r}`);
      cellChange[k].push(r.median);
    }
  }
  const floorMemory = bare ? await bareMemory(runs, cells) : null;
  const big = bigRounds > 0 ? await bigRun(bigRounds) : [];

  const gaps = rounds.map((r) => r.maxGap);
  const mib = (kib) => fmt(kib / 1024);
  const lines = [];
  lines.push(`${cells}-cell run, longest frame gap: median ${fmt(median(gaps))} ms, worst ${fmt(Math.max(...gaps))} ms ` +
    `over ${rounds.length} runs; idle floor of the same window (whole page repainted, no run) ${fmt(floor)} ms ` +
    `(worst ${fmt(Math.max(...gaps) - floor)} ms over it; aim <= floor + 15 ms)`);
  const landings = rounds.map((r) => r.landing);
  const presses = rounds.map((r) => r.pressGap);
  lines.push(`${cells}-cell run, the frame the last cells land in: median ${fmt(median(landings))} ms, worst ` +
    `${fmt(Math.max(...landings))} ms; the two frames after Run is pressed: median ${fmt(median(presses))} ms, worst ` +
    `${fmt(Math.max(...presses))} ms (same floor)`);
  lines.push(`one grid cell's text changed every frame, no run: median frame ${fmt(median(cellChange.changed))} ms, ` +
    `the same frames with nothing changed ${fmt(median(cellChange.idle))} ms, idle floor ${fmt(floor)} ms ` +
    `(aim: as the unchanged frames)`);
  const marks = MEMORY_AT.filter((n) => memory.has(n));
  // The page's calls leave garbage in the main process's own script heap, which JavaScriptCore collects on its
  // own schedule. The lowest reading of each stretch of runs shows the trend apart from any such cycle.
  const lowest = (from, to) => Math.min(...[...memory].filter(([n]) => n >= from && n <= to).map(([, m]) => m.anon));
  const at = (n, f) => memory.get(n)[f];
  const m5 = memory.has(5) ? 5 : marks[0];
  const mLast = marks[marks.length - 1];
  const perRun = (f) => (mLast > m5 ? (at(mLast, f) - at(m5, f)) / (mLast - m5) : NaN);
  lines.push(`main process after runs ${marks.join(', ')}: RSS ${marks.map((n) => mib(at(n, 'rss'))).join(', ')} MiB, ` +
    `anonymous ${marks.map((n) => mib(at(n, 'anon'))).join(', ')} MiB; after run ${m5} ` +
    `${fmt(perRun('rss'))} KiB RSS and ${fmt(perRun('anon'))} KiB anonymous a run (aim flat)` +
    (runs >= 20 ? `; lowest anonymous of runs 5-10 ${mib(lowest(5, 10))} MiB, of runs 15-20 ${mib(lowest(15, 20))} MiB` : '') +
    (runs >= 40 ? `, of runs 35-40 ${mib(lowest(35, 40))} MiB` : ''));
  lines.push(`main process anonymous memory after each run (MiB): ${[...memory.values()].map((m) => mib(m.anon)).join(' ')}`);
  lines.push(`main process from run ${m5} on: ${fmt(slope(memory, m5, 'anon'))} KiB anonymous a run (least squares over ` +
    `${runs - m5 + 1} runs; aim flat), highest ${mib(Math.max(...[...memory].filter(([n]) => n >= m5).map(([, m]) => m.anon)))} MiB`);
  if (floorMemory) {
    const fm = (n) => floorMemory.get(n).anon;
    lines.push(`floor, a bare window whose page makes the same ${cells} calls a run (texts of ${CALL_TEXT_BYTES} bytes, ` +
      `replies of ${REPLY_BYTES}): anonymous after runs ${marks.join(', ')} ${marks.map((n) => mib(fm(n))).join(', ')} MiB; ` +
      `from run ${m5} on ${fmt(slope(floorMemory, m5, 'anon'))} KiB a run, highest ` +
      `${mib(Math.max(...[...floorMemory].filter(([n]) => n >= m5).map(([, m]) => m.anon)))} MiB`);
    lines.push(`floor anonymous memory after each run (MiB): ${[...floorMemory.values()].map((m) => mib(m.anon)).join(' ')}`);
  }
  if (big.length) lines.push(`${10 * BIG_MODELS}-cell run: longest main-thread task from ${AFTER_MS} ms after the last cell, over ` +
    `${WATCH_MS / 1000} s: ${big.map((b) => `${fmt(b.longest)} ms`).join(', ')} (aim <= 50 ms); CPU meanwhile: web process ` +
    `${big.map((b) => `${Math.round(b.webCpu * 100)} %`).join(', ')} (the same watch at rest before the run ` +
    `${Math.round(big[0].restCpu * 100)} %), main process ${big.map((b) => `${Math.round(b.mainCpu * 100)} %`).join(', ')}; ` +
    `Run → last cell ${big.map((b) => `${fmt(b.elapsed)} ms`).join(', ')}, longest frame gap ${big.map((b) => `${fmt(b.maxGap)} ms`).join(', ')}`);
  const details = [];
  for (const [i, b] of big.entries()) {
    if (b.long.length) details.push(`  ${10 * BIG_MODELS}-cell round ${i + 1}: tasks over 50 ms ${b.long.join(', ')}`);
    if (b.late > 50) details.push(`  ${10 * BIG_MODELS}-cell round ${i + 1}: the watch began ${fmt(b.late)} ms late`);
    if (b.failed) details.push(`  ${10 * BIG_MODELS}-cell round ${i + 1}: ${b.failed} cells failed`);
  }
  for (const [i, r] of rounds.entries()) if (r.gaps.length) details.push(`  ${cells}-cell run ${i + 1}: frame gaps over 50 ms ${r.gaps.join(', ')}`);
  return { lines, details };
}

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const fake = await startFakeProvider({ delayMs: HOLD_MS });
  const app = await App.launch({ env: { QUILLORY_OPENAI_ORIGIN: fake.origin } });
  try {
    await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
    await prepareStudio(app, fake.origin, Array.from({ length: 10 }, (_, i) => `bench-model-${i + 1}`), 10);
    const { lines, details } = await runFigures(app, { runs: arg('runs', 40), bigRounds: arg('big', 2), bare: arg('bare', 1) > 0 });
    console.log('== the page around a run ==');
    for (const l of lines) console.log(l);
    for (const l of details) console.log(l);
  } finally {
    await app.quit();
    await fake.close();
  }
}
