// Following the program across its own restart (the updater's install, "plugin:process|restart"): find the
// new process by its HOME, and drive it through a second WebKitWebDriver attached to its inspector.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import { Driver, freePort, waitFor } from './webdriver.mjs';

// A copy of the program `binary` in a folder of its own under `root`, as an installed program the updater may
// replace; returns its path.
export function installedCopy(root, binary) {
  const folder = path.join(root, 'installed');
  mkdirSync(folder);
  const program = path.join(folder, 'quillory-desktop');
  copyFileSync(binary, program);
  return program;
}

// Live processes of the program whose HOME is `home`.
export function programsIn(home) {
  const out = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const exe = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (!exe.endsWith('quillory-desktop') || /\) Z /.test(stat)) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) out.push(Number(pid));
    } catch {}
  }
  return out;
}

function parentOf(pid) {
  try {
    // The name in the stat line is in parentheses and may hold spaces: the fields after it are plain.
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;
  }
}

// Waits for `pid` to end and for the program it started in its place; resolves the new pid. Until a fork has
// run its exec, a child of either program still reads as the program (glib's spawn helper of the old one,
// WebKit's helpers of the new one): the one meant is the program whose parent is no program of this HOME.
export async function restartedFrom(pid, home, { timeoutMs = 60000 } = {}) {
  await waitFor(() => !programsIn(home).includes(pid), { what: 'the old program to end', timeoutMs });
  return waitFor(
    () => {
      const found = programsIn(home).filter((p) => p !== pid);
      const roots = found.filter((p) => !found.includes(parentOf(p)) && parentOf(p) !== pid);
      return roots.length === 1 ? roots[0] : null;
    },
    { what: 'the restarted program', timeoutMs },
  );
}

// A restarted program keeps the environment WebDriver started it with, its inspector address included:
// a second driver attaches to it there (WebKitWebDriver's --target), so the new process itself answers.
// Resolves { pid, session, invoke(cmd, args), close() }; `session` works with pageHelpers.
export async function attach(pid) {
  const inspector = readFileSync(`/proc/${pid}/environ`, 'utf8')
    .split('\0')
    .find((v) => v.startsWith('WEBKIT_INSPECTOR_SERVER='))
    .slice('WEBKIT_INSPECTOR_SERVER='.length);
  const [hostName, port] = inspector.split(':');
  await waitFor(
    () =>
      new Promise((resolve) => {
        const socket = net.connect(Number(port), hostName, () => {
          socket.destroy();
          resolve(true);
        });
        socket.on('error', () => resolve(false));
      }),
    { what: 'the restarted program to listen for automation', timeoutMs: 60000 },
  );
  const driverPort = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=${inspector}`], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const driver = new Driver(proc, `http://127.0.0.1:${driverPort}`);
  proc.stdout.on('data', (d) => driver.log.push(d.toString()));
  proc.stderr.on('data', (d) => driver.log.push(d.toString()));
  try {
    await waitFor(async () => (await fetch(`${driver.url}/status`, { signal: AbortSignal.timeout(1000) })).ok, {
      what: 'the second driver to listen',
    });
    // The driver starts nothing in this mode: the binary is only a required field.
    const session = await driver.newSession({ binary: '/bin/true' });
    await waitFor(
      () => session.execute('return !!window.__QUILLORY__ && document.readyState === "complete";'),
      { what: "the restarted program's page bridge", timeoutMs: 60000 },
    );
    const invoke = (cmd, args = {}) =>
      session.executeAsync(
        `const [cmd, args, done] = arguments;
         window.__QUILLORY__.invoke(cmd, args).then(
           (value) => done({ ok: true, value: value === undefined ? null : value }),
           (error) => done({ ok: false, error }));`,
        [cmd, args],
      );
    const close = async () => {
      await session.delete();
      await driver.stop();
    };
    return { pid, session, driver, invoke, close };
  } catch (e) {
    await driver.stop();
    throw e;
  }
}
