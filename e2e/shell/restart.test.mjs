// The page's process restart ends the program and starts it again.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { test } from 'node:test';

import { App, makeHome, waitFor } from '../lib/app.mjs';

// Processes of the program whose HOME is `home`.
function programsIn(home) {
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

test('plugin:process|restart starts a new process and ends the old one', async () => {
  const dirs = makeHome();
  const app = await App.launch({ dirs, keepHome: true });
  const first = app.pid;
  let second;
  try {
    await app.session.execute('window.__QUILLORY__.invoke("plugin:process|restart"); return true;').catch(() => {});
    second = await waitFor(() => programsIn(dirs.home).find((p) => p !== first), { what: 'the new process' });
    await waitFor(() => !app.running(), { what: 'the old process to end' });
    assert.notEqual(second, first);
  } finally {
    await app.quit();
    for (const pid of programsIn(dirs.home)) process.kill(pid, 'SIGTERM');
    await waitFor(() => programsIn(dirs.home).length === 0, { what: 'the restarted program to end' }).catch(() => {});
    dirs.remove();
  }
});
