// Start-up and memory of one program start, shared by the shell and studio benchmarks.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { appEnv, makeHome, sleep, waitFor } from '../../e2e/lib/app.mjs';
import { Driver } from '../../e2e/lib/webdriver.mjs';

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

// Which of the web view's processes `pid` is: the program itself ('ui'), 'web', 'network' (or 'gpu').
export function processRole(pid) {
  try {
    const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
    if (/WebKitWebProcess/.test(cmd)) return 'web';
    if (/WebKitNetworkProcess/.test(cmd)) return 'network';
    if (/WebKitGPUProcess/.test(cmd)) return 'gpu';
    return 'ui';
  } catch {
    return null;
  }
}

// The tree's memory, and its PSS by process role (MiB), so a reader sees which process holds a difference.
export function treeMemory(pid) {
  let rss = 0;
  let pss = 0;
  const pssByProcess = { ui: 0, web: 0, network: 0 };
  const anonByProcess = { ui: 0, web: 0, network: 0 };
  for (const p of processTree(pid)) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      const role = processRole(p);
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
      const own = Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
      pss += own;
      if (role) pssByProcess[role] = (pssByProcess[role] ?? 0) + own / 1024;
      // Anonymous pages are the process's own (heaps, compiled code, buffers): no library shared with other
      // programs on the machine moves them.
      if (role) anonByProcess[role] = (anonByProcess[role] ?? 0) + Number(/^Anonymous:\s+(\d+)/m.exec(text)[1]) / 1024;
    } catch {}
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, pssByProcess, anonByProcess };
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
// `settleMs`; with `laterMs`, the tree's memory again that long after the first call (`later`). In a
// throwaway home, or in `home` (kept), where the program has started before.
export async function startOnce(binary, settleMs, { laterMs = 0, home = null } = {}) {
  const dirs = home || makeHome('qy-bench-');
  const trace = path.join(dirs.root, 'trace.txt');
  rmSync(trace, { force: true });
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
    const settled = { startupMs, cpuMs: treeCpuMs(proc.pid), ...treeMemory(proc.pid) };
    if (laterMs > settleMs) {
      await sleep(laterMs - settleMs);
      settled.later = treeMemory(proc.pid);
    }
    return settled;
  } finally {
    proc.kill('SIGTERM');
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
    if (!home) dirs.remove();
  }
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// A WebDriver session on a bare window program (its page loaded) in a throwaway home: `use(session, pid)`
// runs with it, then the program, the driver and the home go.
export async function withBareWindow(binary, use) {
  const dirs = makeHome('qy-bench-');
  const driver = await Driver.start({ env: appEnv(dirs, { QUILLORY_AUTOMATION: '1' }) });
  try {
    const s = await driver.newSession({ binary });
    await waitFor(() => s.execute('return document.readyState === "complete"'), { what: 'the baseline page' });
    const result = await use(s, driver.childPids()[0]);
    await s.delete();
    return result;
  } finally {
    for (const pid of driver.childPids()) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {}
    }
    await driver.stop();
    dirs.remove();
  }
}
