// Every exit the program asks for ends it with code 0, with the window state written on the way out.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';

import { appEnv, makeHome, runApp, sleep, waitFor, xdotool } from '../lib/app.mjs';

async function runUntil(act) {
  const dirs = makeHome();
  try {
    const result = await runApp({
      env: appEnv(dirs),
      timeoutMs: 240000,
      onStart: (proc) => {
        (async () => {
          const wid = await waitFor(
            () => xdotool(['search', '--onlyvisible', '--pid', String(proc.pid)]).trim().split('\n')[0],
            { timeoutMs: 120000, what: 'the window' },
          );
          // Setup has run once the data folder holds its database.
          await waitFor(() => existsSync(`${dirs.dataDir}/quillory.db`), { what: 'setup' });
          await sleep(500);
          await act(proc, wid);
        })().catch((e) => {
          console.error(e);
          proc.kill('SIGKILL');
        });
      },
    });
    const state = existsSync(dirs.windowState) ? JSON.parse(readFileSync(dirs.windowState, 'utf8')) : null;
    return { ...result, state };
  } finally {
    dirs.remove();
  }
}

test('File > Quit (Ctrl+Q) ends the program with code 0', async () => {
  const r = await runUntil(async (proc, wid) => {
    xdotool(['windowactivate', '--sync', wid]);
    xdotool(['windowfocus', '--sync', wid]);
    xdotool(['key', '--clearmodifiers', '--window', wid, 'ctrl+q']);
  });
  assert.equal(r.signal, null);
  assert.equal(r.code, 0);
  assert.deepEqual([r.state.main.width, r.state.main.height], [800, 600]);
});

test('a termination signal from the session ends it with code 0 too', async () => {
  const r = await runUntil(async (proc) => proc.kill('SIGTERM'));
  assert.equal(r.code, 0);
  assert.ok(r.state && r.state.main, 'the window state is written');
});
