// The shell's benchmarks, in one run against the bare GTK + WebKitGTK baseline (bench_shell_baseline,
// the same page files served from memory):
//   start-up: process start to the page's first call reaching the native side (median of runs);
//   memory:   RSS and PSS of the whole process tree once the page has loaded and settled;
//   round trip: a trivial command through the bridge vs a bare reply-handler message, and a 10 MB raw
//               bytes call (the dispatcher decodes the bytes, then refuses them) vs the same bytes posted
//               bare as base64 text, the fastest bare form (a bare ArrayBuffer arrives as an empty object, a
//               typed array as one member per byte, 15 s for 1 MB here).
// Usage (inside scripts/with-test-env.sh): node bench/shell/run.mjs [--runs N] [--calls N] [--byte-calls N]
import { existsSync } from 'node:fs';
import path from 'node:path';

import { App, buildDir } from '../../e2e/lib/app.mjs';
import { median, startOnce as startWith, withBareWindow } from '../lib/startup.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const RUNS = arg('runs', 5);
const CALLS = arg('calls', 2000);
const SETTLE_MS = arg('settle', 2500);
const BYTE_CALLS = arg('byte-calls', 10);
const BYTES = 10 * 1024 * 1024;

const ours = path.join(buildDir(), 'quillory-desktop');
const baseline = path.join(buildDir(), 'bench', 'bench_shell_baseline');
for (const b of [ours, baseline]) if (!existsSync(b)) throw new Error(`missing ${b}: build the bench_shell target`);

const startOnce = (binary) => startWith(binary, SETTLE_MS);

// Sequential calls in the page; µs per call.
const loop = (body) => `
  const [n, done] = arguments;
  (async () => {
    for (let i = 0; i < 200; i++) await ${body};
    const t = performance.now();
    for (let i = 0; i < n; i++) await ${body};
    return (performance.now() - t) * 1000 / n;
  })().then(done, (e) => done('error: ' + e));`;

// The same for a call that carries `size` bytes; a refusal counts as the answer.
const bytesLoop = (body) => `
  const [n, size, done] = arguments;
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = i & 255;
  const call = () => ${body}.then(() => {}, () => {});
  (async () => {
    for (let i = 0; i < 2; i++) await call();
    const t = performance.now();
    for (let i = 0; i < n; i++) await call();
    return (performance.now() - t) * 1000 / n;
  })().then(done, (e) => done('error: ' + e));`;

async function roundTrips() {
  const app = await App.launch();
  let ourVersion;
  let ourKinds;
  let ourBytes;
  try {
    // The byte loops outlast WebDriver's default script time-out.
    await app.session.cmd('POST', '/timeouts', { script: 600000 });
    ourVersion = await app.session.executeAsync(loop("window.__QUILLORY__.invoke('plugin:app|version')"), [CALLS], { timeoutMs: 120000 });
    ourKinds = await app.session.executeAsync(loop("window.__QUILLORY__.invoke('provider_kinds_list')"), [CALLS], { timeoutMs: 120000 });
    ourBytes = await app.session.executeAsync(bytesLoop("window.__QUILLORY__.invoke('drafts_delete', bytes)"), [BYTE_CALLS, BYTES], { timeoutMs: 600000 });
  } finally {
    await app.quit();
  }
  const { bare, bareBytes } = await withBareWindow(baseline, async (s) => {
    await s.cmd('POST', '/timeouts', { script: 600000 });
    return {
      bare: await s.executeAsync(loop("window.webkit.messageHandlers.bench.postMessage({ cmd: 'x', args: {} })"), [CALLS], { timeoutMs: 120000 }),
      bareBytes: await s.executeAsync(bytesLoop("window.webkit.messageHandlers.bench.postMessage({ cmd: 'x', bytes: bytes.toBase64() })"), [BYTE_CALLS, BYTES], { timeoutMs: 600000 }),
    };
  });
  for (const [what, v] of Object.entries({ ourVersion, ourKinds, ourBytes, bare, bareBytes }))
    if (typeof v !== 'number') throw new Error(`${what}: ${v}`);
  return { ourVersion, ourKinds, ourBytes, bare, bareBytes };
}

const results = { ours: [], baseline: [] };
for (let i = 0; i < RUNS; i++) {
  // Interleaved, so a busy moment of the machine falls on both.
  results.baseline.push(await startOnce(baseline));
  results.ours.push(await startOnce(ours));
}
const summary = (rs) => ({
  startupMs: median(rs.map((r) => r.startupMs)),
  rssMiB: median(rs.map((r) => r.rssMiB)),
  pssMiB: median(rs.map((r) => r.pssMiB)),
});
const o = summary(results.ours);
const b = summary(results.baseline);
const rt = await roundTrips();

const line = (label, ourValue, baseValue, unit, aim) => {
  const ratio = ourValue / baseValue;
  console.log(
    `${label.padEnd(34)} ours ${ourValue.toFixed(1).padStart(8)} ${unit.padEnd(3)} baseline ${baseValue
      .toFixed(1)
      .padStart(8)} ${unit.padEnd(3)} ratio ${ratio.toFixed(2)}x (aim <= ${aim}x)`,
  );
};
console.log(`shell benchmarks: ${RUNS} starts each, ${CALLS} calls per round-trip loop, ${BYTE_CALLS} calls of 10 MB`);
line('start-up to first native call', o.startupMs, b.startupMs, 'ms', 1.3);
line('RSS of the process tree', o.rssMiB, b.rssMiB, 'MiB', 1.2);
line('PSS of the process tree', o.pssMiB, b.pssMiB, 'MiB', 1.2);
line('round trip: plugin:app|version', rt.ourVersion, rt.bare, 'us', 1.5);
line('round trip: provider_kinds_list', rt.ourKinds, rt.bare, 'us', 1.5);
line('round trip: 10 MB bytes call', rt.ourBytes / 1000, rt.bareBytes / 1000, 'ms', 1.5);
