// Where the settled memory of a start goes: the PSS of each process of the tree (the program, the web
// process, the network process) by kind of mapping, read from /proc/PID/smaps, for our program, the bare
// window with a small page and the bare window with our page, started in turn. Library pages are shared with
// whatever else runs on the machine, so compare the anonymous rows (heaps, compiled code) across columns.
// Run under the test environment:  scripts/with-test-env.sh node bench/studio/memoryMap.mjs [--starts N]
//   [--only ours,bareSmall,bareOurs] [--detail] (--detail lists the largest anonymous mappings of each web
//   and program process; QUILLORY_BINARY and QUILLORY_BUILD_DIR pick the builds as for bench/studio/run.mjs)
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';

import { appBinary, appEnv, buildDir, makeHome, sleep, waitFor } from '../../e2e/lib/app.mjs';
import { median, processRole, processTree } from '../lib/startup.mjs';

const SETTLE_MS = 2500;
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const STARTS = arg('starts', 3);
const DETAIL = process.argv.includes('--detail');
const ONLY = process.argv.includes('--only') ? process.argv[process.argv.indexOf('--only') + 1].split(',') : null;

// The kind of one mapping, from its name, its permissions and its flags.
function kindOf(name, perms, flags) {
  if (name === '[heap]') return 'malloc heap';
  if (name === '[stack]' || name.startsWith('[stack')) return 'stacks';
  if (/^\/memfd:|^\/dev\/shm|SYSV|\(deleted\)/.test(name)) return 'shared memory';
  if (/libLLVM|swrast|llvmpipe|libgallium|dri/.test(name)) return 'Mesa/LLVM files';
  if (/libjavascriptcore/.test(name)) return 'JSC library';
  if (/libwebkit/.test(name)) return 'WebKit library';
  if (name.startsWith('/')) return /\.so/.test(name) ? 'other libraries' : 'other files';
  if (name.startsWith('[')) return 'other special';
  // Anonymous: JIT code is executable; the rest is the allocators' memory (bmalloc/libpas for the JS and
  // WebCore heaps, glibc's arenas of the threads, Mesa's own buffers).
  if (perms.includes('x') || / ex /.test(` ${flags} `)) return 'anon executable (JIT)';
  return 'anon';
}

export function smapsBreakdown(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return null;
  }
  const kinds = {};
  const anon = [];
  let cur = null;
  const flush = () => {
    if (!cur) return;
    const k = kindOf(cur.name, cur.perms, cur.flags);
    kinds[k] = (kinds[k] ?? 0) + cur.pss;
    if (k === 'anon' || k === 'anon executable (JIT)') anon.push(cur);
  };
  for (const line of text.split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (head) {
      flush();
      cur = { size: (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1024, perms: head[3], name: head[4].trim(),
        pss: 0, flags: '', start: head[1] };
      continue;
    }
    if (!cur) continue;
    const pss = /^Pss:\s+(\d+)/.exec(line);
    if (pss) cur.pss = Number(pss[1]);
    const fl = /^VmFlags:\s*(.*)$/.exec(line);
    if (fl) cur.flags = fl[1];
  }
  flush();
  anon.sort((a, b) => b.pss - a.pss);
  return { kinds, anon };
}

async function startOnce(binary) {
  const dirs = makeHome('qy-memmap-');
  const trace = path.join(dirs.root, 'trace.txt');
  const env = appEnv(dirs, { QUILLORY_TEST_IPC_TRACE: trace, QY_BENCH_TRACE: trace });
  const proc = spawn(binary, [], { env, stdio: 'ignore' });
  try {
    await waitFor(() => existsSync(trace) && readFileSync(trace, 'utf8').trim(),
      { timeoutMs: 60000, intervalMs: 5, what: `${path.basename(binary)} to call` });
    await sleep(SETTLE_MS);
    const out = {};
    for (const pid of processTree(proc.pid)) {
      const role = processRole(pid);
      const b = smapsBreakdown(pid);
      if (!b || !role) continue;
      out[role] ??= { kinds: {}, anon: [], threads: 0 };
      // The web process's JIT compiler and collector helper threads live on for some seconds after the
      // start-up work, holding memory of their own.
      try {
        out[role].threads += readdirSync(`/proc/${pid}/task`).length;
      } catch {}
      for (const [k, v] of Object.entries(b.kinds)) out[role].kinds[k] = (out[role].kinds[k] ?? 0) + v;
      out[role].anon.push(...b.anon);
    }
    return out;
  } finally {
    proc.kill('SIGTERM');
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
    dirs.remove();
  }
}

async function main() {
  const binaries = {
    ours: appBinary(),
    bareSmall: path.join(buildDir(), 'bench', 'bench_studio_bare'),
    bareOurs: path.join(buildDir(), 'bench', 'bench_shell_baseline'),
  };
  if (ONLY) for (const k of Object.keys(binaries)) if (!ONLY.includes(k)) delete binaries[k];
  const runs = Object.fromEntries(Object.keys(binaries).map((k) => [k, []]));
  for (let i = 0; i < STARTS; i += 1) for (const [k, b] of Object.entries(binaries)) runs[k].push(await startOnce(b));

  const mib = (kb) => (kb / 1024).toFixed(1);
  const roles = ['ui', 'web', 'network'];
  const kinds = new Set();
  for (const rs of Object.values(runs)) for (const r of rs) for (const p of Object.values(r)) for (const k of Object.keys(p.kinds)) kinds.add(k);
  const med = (k, role, kind) => median(runs[k].map((r) => r[role]?.kinds[kind] ?? 0));
  const total = (k, role) => median(runs[k].map((r) => Object.values(r[role]?.kinds ?? {}).reduce((a, b) => a + b, 0)));

  console.log(`PSS in MiB, median of ${STARTS} starts each, ${SETTLE_MS} ms after the first call`);
  const cols = Object.keys(runs);
  for (const role of roles) {
    console.log(`\n== ${role} process ==`);
    console.log(`${'kind'.padEnd(26)}${cols.map((c) => c.padStart(11)).join('')}`);
    for (const kind of [...kinds].sort()) {
      const vals = cols.map((c) => med(c, role, kind));
      if (vals.every((v) => v < 100)) continue;
      console.log(`${kind.padEnd(26)}${vals.map((v) => mib(v).padStart(11)).join('')}`);
    }
    console.log(`${'total'.padEnd(26)}${cols.map((c) => mib(total(c, role)).padStart(11)).join('')}`);
    console.log(`${'threads'.padEnd(26)}${cols.map((c) => String(median(runs[c].map((r) => r[role]?.threads ?? 0))).padStart(11)).join('')}`);
  }
  const tree = (k) => median(runs[k].map((r) => Object.values(r).reduce((a, p) => a + Object.values(p.kinds).reduce((x, y) => x + y, 0), 0)));
  console.log(`\ntree${cols.map((c) => mib(tree(c)).padStart(11)).join('')}`);

  if (DETAIL) {
    for (const c of cols) {
      const last = runs[c][runs[c].length - 1];
      for (const role of ['web', 'ui']) {
        console.log(`\n${c} ${role}: largest anonymous mappings (PSS KiB / size KiB perms)`);
        for (const m of (last[role]?.anon ?? []).slice(0, 15)) console.log(`  ${String(m.pss).padStart(7)} / ${String(m.size).padStart(8)} ${m.perms} ${m.start}`);
      }
    }
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
