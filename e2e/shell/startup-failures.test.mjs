// A setup failure ends the program with code 101 and the exact line on standard error, before any
// window stays open and before any page call is answered.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { appEnv, makeHome, runApp, xdotool } from '../lib/app.mjs';

const prefix = 'Failed to setup app: error encountered during setup hook: ';

async function expectSetupFailure({ env, cwd, dirs, reason }) {
  const trace = path.join(dirs.root, 'ipc-trace.txt');
  const result = await runApp({ env: { ...env, QUILLORY_TEST_IPC_TRACE: trace }, cwd });
  assert.equal(result.signal, null, 'ended by itself');
  assert.equal(result.code, 101);
  const lines = result.stderr.split('\n').filter((l) => l.startsWith('Failed to setup app'));
  assert.deepEqual(lines, [prefix + reason]);
  assert.equal(xdotool(['search', '--pid', String(result.pid)]).trim(), '', 'no window is left');
  assert.ok(!existsSync(trace) || readFileSync(trace, 'utf8') === '', 'no page call reached the program');
}

test('no resolvable data folder', async () => {
  const dirs = makeHome();
  try {
    // Relative folders do not count, so there is no place for the data folder.
    const env = appEnv(dirs, { HOME: 'relative-home', XDG_DATA_HOME: 'relative/data' });
    await expectSetupFailure({ env, cwd: dirs.root, dirs, reason: 'Could not resolve local data directory' });
    assert.ok(!existsSync(path.join(dirs.root, 'relative', 'data', 'quillory-desktop')), 'no data folder is made');
  } finally {
    dirs.remove();
  }
});

test('a quillory.db that is not a database', async () => {
  const dirs = makeHome();
  try {
    mkdirSync(dirs.dataDir, { recursive: true });
    writeFileSync(path.join(dirs.dataDir, 'quillory.db'), 'this is not a database, just text '.repeat(40));
    await expectSetupFailure({
      env: appEnv(dirs),
      dirs,
      reason: 'Database init failed: file is not a database',
    });
  } finally {
    dirs.remove();
  }
});

// The engine says only "unable to open database file": the line also names the place and what is wrong
// with it. Staged with files and folders in each other's place, which hold for root too. `stage` may
// return variables to set.
const unusablePlaces = [
  {
    name: 'a file where the data folder should be',
    stage: (dirs) => {
      writeFileSync(dirs.dataDir, 'not a folder');
    },
    reason: (dirs) => `unable to open database file (the data folder ${dirs.dataDir} is not a folder)`,
  },
  {
    name: 'a file where a parent of the data folder should be',
    stage: (dirs) => {
      writeFileSync(path.join(dirs.root, 'blocker'), 'not a folder');
      return { XDG_DATA_HOME: path.join(dirs.root, 'blocker', 'data') };
    },
    reason: (dirs) =>
      `unable to open database file (the data folder ${path.join(dirs.root, 'blocker', 'data', 'quillory-desktop')} ` +
      `cannot be created: ${path.join(dirs.root, 'blocker')} is not a folder)`,
  },
  {
    name: 'a folder where quillory.db should be',
    stage: (dirs) => {
      mkdirSync(path.join(dirs.dataDir, 'quillory.db'), { recursive: true });
    },
    reason: (dirs) =>
      `unable to open database file (the database file ${path.join(dirs.dataDir, 'quillory.db')} is a folder)`,
  },
];

for (const place of unusablePlaces) {
  test(`a data folder that cannot be used: ${place.name}`, async () => {
    const dirs = makeHome();
    try {
      const extra = place.stage(dirs) ?? {};
      await expectSetupFailure({ env: appEnv(dirs, extra), dirs, reason: 'Database init failed: ' + place.reason(dirs) });
    } finally {
      dirs.remove();
    }
  });
}
