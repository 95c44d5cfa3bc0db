// The page's process restart ends the program and starts it again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { App, makeHome, waitFor } from '../lib/app.mjs';
import { programsIn, restartedFrom } from '../lib/restart.mjs';

test('plugin:process|restart starts a new process and ends the old one', async () => {
  const dirs = makeHome();
  const app = await App.launch({ dirs, keepHome: true });
  const first = app.pid;
  let second;
  try {
    await app.session.execute('window.__QUILLORY__.invoke("plugin:process|restart"); return true;').catch(() => {});
    second = await restartedFrom(first, dirs.home);
    await waitFor(() => !app.running(), { what: 'the old process to end' });
    assert.notEqual(second, first);
  } finally {
    await app.quit();
    for (const pid of programsIn(dirs.home)) process.kill(pid, 'SIGTERM');
    await waitFor(() => programsIn(dirs.home).length === 0, { what: 'the restarted program to end' }).catch(() => {});
    dirs.remove();
  }
});
