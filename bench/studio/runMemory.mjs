// Memory over many runs: N runs of 10 variants × 10 models in one window against the fake provider, and after
// each the memory of the main process and of the web process (anonymous and RSS), beside a bare GTK + WebKitGTK
// window (bench_shell_baseline) whose page makes the same count of calls a run, with texts of the same sizes,
// measured at the same time. A run's memory goes up and down with the collector's cycles: the trough (the lowest
// reading of each stretch of TROUGH_RUNS runs) shows what stays, and its slope from run 50 on what each run leaves
// behind. Run under the test environment:
//   scripts/with-test-env.sh node --experimental-websocket bench/studio/runMemory.mjs [--runs N] [--bare 0]
//     [--every K] [--settle MS] [--collect 1]
// --every K prints every K-th run's row (all rows when N <= 100); --settle the wait after each run (ms).
// --collect 1 collects the page's script heap before each reading, so what is read is what the page still
// holds, not garbage the collector has not reached yet. WebKitGTK 2.50 (API 4.1) has no call for that; the
// remote inspector's Heap.gc does it, so both programs are then driven through the inspector
// (bench/lib/inspector.mjs) instead of WebDriver.
// Aim: the troughs level off after run 50 (slope near the bare window's).
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { App, appBinary, appEnv, buildDir, makeHome, sleep, waitFor } from '../../e2e/lib/app.mjs';
import { startFakeProvider } from '../../e2e/fakes/provider.mjs';
import { Inspected } from '../lib/inspector.mjs';
import { withBareWindow } from '../lib/startup.mjs';
import { leastSquaresSlope, measuredRun, prepareStudio, webProcess } from './runFigures.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const RUNS = arg('runs', 20);
const BARE = arg('bare', 1) > 0;
const COLLECT = arg('collect', 0) > 0;
const EVERY = arg('every', RUNS <= 100 ? 1 : 10);
const VARIANTS = 10;
const MODELS = 10;
const CELLS = VARIANTS * MODELS;
const HOLD_MS = 100;
// After each run, past the autosave and the "Done" toast, so what is read is what the run left behind.
const SETTLE_MS = arg('settle', 3500);
const TROUGH_RUNS = 10;
// A run on a machine busy with other work can take far longer than the driver's default of 30 s.
const SCRIPT_TIMEOUT_MS = 600000;
const SLOPE_FROM = 50;
// As in runFigures.mjs: a chat call's message text and its reply, as the main process sees them.
const CALL_TEXT_BYTES = 242;
const REPLY_BYTES = 86;

// Resident memory (KiB) of one process: all of it and its anonymous part (heaps, JIT code, buffers).
function memoryOf(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)[1]);
    return { rss: kib('VmRSS'), anon: kib('RssAnon') };
  } catch {
    return { rss: NaN, anon: NaN };
  }
}

const readMemory = (mainPid, webPid) => ({ main: memoryOf(mainPid), web: memoryOf(webPid) });

// The readings after a collection, once the web process's anonymous memory has stopped falling (the allocator
// gives freed pages back over some tenths of a second).
async function collectedMemory(ins, webPid) {
  await ins.collect();
  let last = memoryOf(webPid).anon;
  for (let i = 0, steady = 0; i < 50 && steady < 3; i += 1) {
    await sleep(200);
    const now = memoryOf(webPid).anon;
    steady = Math.abs(now - last) < 128 ? steady + 1 : 0;
    last = now;
  }
  return readMemory(ins.pid, webPid);
}

// A program and its page: through WebDriver, or through the inspector with --collect. `use(app, read)`.
async function withProgram(binary, env, use) {
  if (!COLLECT) {
    if (binary === null) {
      const app = await App.launch({ env });
      try {
        await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
        await app.session.cmd('POST', '/timeouts', { script: SCRIPT_TIMEOUT_MS });
        return await use(app, async (web) => readMemory(app.pid, web));
      } finally {
        await app.quit();
      }
    }
    return withBareWindow(binary, async (s, pid) => {
      await s.cmd('POST', '/timeouts', { script: SCRIPT_TIMEOUT_MS });
      return use({ session: s, pid }, async (web) => readMemory(pid, web));
    });
  }
  const dirs = makeHome('qy-bench-');
  const ins = await Inspected.launch(binary ?? appBinary(), appEnv(dirs, env));
  try {
    return await use(ins.app, (web) => collectedMemory(ins, web));
  } finally {
    await ins.close();
    dirs.remove();
  }
}

async function ourRuns(onRun) {
  const fake = await startFakeProvider({ delayMs: HOLD_MS });
  try {
    await withProgram(null, { QUILLORY_OPENAI_ORIGIN: fake.origin }, async (app, read) => {
      const ids = Array.from({ length: MODELS }, (_, i) => `bench-model-${i + 1}`);
      await prepareStudio(app, fake.origin, ids, VARIANTS);
      const web = webProcess(app.pid);
      for (let i = 1; i <= RUNS; i += 1) {
        const r = await measuredRun(app, CELLS);
        if (r.failed) throw new Error(`run ${i}: ${r.failed} cells failed`);
        fake.requests.length = 0;
        await waitFor(() => app.session.execute(
          `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.includes('Run ·'));
           return !!b && !b.disabled;`,
        ), { timeoutMs: 120000, intervalMs: 50, what: 'Run to be enabled again' });
        await sleep(SETTLE_MS);
        onRun(i, await read(web));
      }
    });
  } finally {
    await fake.close();
  }
}

// The bare window: CELLS calls at once a run, each a text of a run's call's size answered with a text of its
// reply's size, read as ours are.
async function bareRuns(onRun) {
  const binary = process.env.QUILLORY_BENCH_BASELINE || path.join(buildDir(), 'bench', 'bench_shell_baseline');
  await withProgram(binary, {}, async (app, read) => {
    const web = webProcess(app.pid);
    await sleep(3000);
    for (let i = 1; i <= RUNS; i += 1) {
      const r = await app.session.executeAsync(`
        const [n, size, reply, done] = arguments;
        const h = window.webkit.messageHandlers.bench;
        const text = () => String(reply) + 'x'.repeat(size - String(reply).length);
        Promise.all(Array.from({ length: n }, () => h.postMessage(text()))).then(
          (answers) => done(answers.every((a) => a.length === reply) || 'error: a reply of another size'),
          (e) => done('error: ' + e));`, [CELLS, CALL_TEXT_BYTES, REPLY_BYTES], { timeoutMs: SCRIPT_TIMEOUT_MS });
      if (r !== true) throw new Error(`bare window calls: ${r}`);
      await sleep(SETTLE_MS);
      onRun(i, await read(web));
    }
  });
}

// The lowest reading of `field` in each stretch of TROUGH_RUNS runs, as [last run of the stretch, KiB].
function troughs(readings, proc, field) {
  const out = [];
  for (let end = TROUGH_RUNS; end <= readings.length; end += TROUGH_RUNS) {
    const part = readings.slice(end - TROUGH_RUNS, end).map((m) => m[proc][field]);
    out.push([end, Math.min(...part)]);
  }
  return out;
}

// KiB a run: the least-squares slope of the points from run `from` on.
const slope = (points, from) => leastSquaresSlope(points.filter(([n]) => n > from));

const mib = (kib) => (kib / 1024).toFixed(1);
const cols = (m) => `${mib(m.main.anon).padStart(7)} ${mib(m.main.rss).padStart(7)} ${mib(m.web.anon).padStart(7)} ${mib(m.web.rss).padStart(7)}`;

const ours = [];
const bare = [];
const jobs = [ourRuns((i, m) => { ours[i - 1] = m; })];
if (BARE) jobs.push(bareRuns((i, m) => { bare[i - 1] = m; }));
const t0 = Date.now();
// A line now and then, so a long run shows it is alive.
const progress = setInterval(() => console.error(`  … run ${ours.length} of ${RUNS} (bare ${bare.length}), ` +
  `${Math.round((Date.now() - t0) / 60000)} min`), 60000);
try {
  await Promise.all(jobs);
} finally {
  clearInterval(progress);
}

console.log(`== memory over ${RUNS} runs of ${VARIANTS} × ${MODELS}, ${SETTLE_MS} ms after each` +
  `${COLLECT ? ', then a collection of the page\'s script heap' : ''} ==`);
console.log('MiB after each run:   ours: main anon     RSS   web anon     RSS' + (BARE ? ' | bare: main anon     RSS   web anon     RSS' : ''));
for (let i = 0; i < RUNS; i += 1) {
  if ((i + 1) % EVERY !== 0 && i !== 0) continue;
  console.log(`run ${String(i + 1).padStart(4)}              ${cols(ours[i])}` + (BARE ? `       | ${cols(bare[i])}` : ''));
}
const from = RUNS >= 2 * SLOPE_FROM ? SLOPE_FROM : 0;
const report = (name, readings) => {
  for (const [proc, label] of [['main', 'main process'], ['web', 'web process']]) {
    const line = [];
    for (const field of ['anon', 'rss']) {
      const t = troughs(readings, proc, field);
      const at = (n) => t.find(([end]) => end === n);
      const levels = [SLOPE_FROM, 300, 1000].filter((n) => at(n)).map((n) => `run ${n} ${mib(at(n)[1])}`);
      line.push(`${field} trough slope after run ${from} ${slope(t, from).toFixed(1)} KiB a run` +
        (levels.length ? ` (troughs: ${levels.join(', ')} MiB)` : ''));
    }
    console.log(`${name} ${label}: ${line.join('; ')}`);
  }
};
if (RUNS >= 2 * TROUGH_RUNS) {
  report('ours', ours);
  if (BARE) report('bare', bare);
  if (BARE) {
    const t = (r, p) => slope(troughs(r, p, 'anon'), from);
    console.log(`web process anonymous trough slope, ours over the bare window's: ${(t(ours, 'web') - t(bare, 'web')).toFixed(1)} KiB a run ` +
      `more; main process: ${(t(ours, 'main') - t(bare, 'main')).toFixed(1)} KiB a run more`);
  }
}
