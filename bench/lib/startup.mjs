// Start-up and memory of one program start, shared by the shell and studio benchmarks.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { appEnv, makeHome, sleep, waitFor } from '../../e2e/lib/app.mjs';

// The process and all its descendants (the web view's processes among them).
export function processTree(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${out[i]}/task`);
    } catch {
      continue;
    }
    for (const t of tasks) {
      try {
        for (const c of readFileSync(`/proc/${out[i]}/task/${t}/children`, 'utf8').trim().split(/\s+/))
          if (c) out.push(Number(c));
      } catch {}
    }
  }
  return out;
}

export function treeMemory(pid) {
  let rss = 0;
  let pss = 0;
  for (const p of processTree(pid)) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
    } catch {}
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024 };
}

// CPU time the process tree has used so far (user and system, in ms; the clock ticks are 10 ms).
export function treeCpuMs(pid) {
  let ticks = 0;
  for (const p of processTree(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {}
  }
  return ticks * 10;
}

// One start: time to the first call reaching native, then the tree's memory and the CPU it has used after
// `settleMs`.
export async function startOnce(binary, settleMs) {
  const dirs = makeHome('qy-bench-');
  const trace = path.join(dirs.root, 'trace.txt');
  const env = appEnv(dirs, { QUILLORY_TEST_IPC_TRACE: trace, QY_BENCH_TRACE: trace });
  const t0 = process.hrtime.bigint(); // CLOCK_MONOTONIC, the clock of the trace lines
  const proc = spawn(binary, [], { env, stdio: 'ignore' });
  try {
    const first = await waitFor(
      () => existsSync(trace) && readFileSync(trace, 'utf8').split('\n')[0].trim(),
      { timeoutMs: 60000, intervalMs: 5, what: `${path.basename(binary)} to call` },
    );
    const startupMs = (Number(first.split(' ')[0]) * 1000 - Number(t0)) / 1e6;
    await sleep(settleMs);
    return { startupMs, cpuMs: treeCpuMs(proc.pid), ...treeMemory(proc.pid) };
  } finally {
    proc.kill('SIGTERM');
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
    dirs.remove();
  }
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
