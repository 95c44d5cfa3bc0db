// The self-updater through the page bridge: the check and the install as the page calls them, against the
// fake release host, on a copy of the updater's test program in a temporary folder; then the process
// restart, after which the program at that path is the new version and says so.
// Runs alone (restart): the restarted program must start and be attached to without the other journeys'
// programs competing for a loaded machine.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, readlinkSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startReleaseHost, updateTestBuild } from './fakes/release.mjs';
import { App, makeHome, waitFor } from './lib/app.mjs';
import { attach, installedCopy, programsIn, restartedFrom } from './lib/restart.mjs';

const build = updateTestBuild();
let host;
let dirs;
let program;

// The program at `binary` under WebDriver, pointed at the fake release host.
async function launch(binary) {
  const saved = process.env.QUILLORY_BINARY;
  process.env.QUILLORY_BINARY = binary;
  try {
    return await App.launch({ dirs, keepHome: true, env: { QUILLORY_UPDATER_ENDPOINT: host.manifestUrl } });
  } finally {
    if (saved === undefined) delete process.env.QUILLORY_BINARY;
    else process.env.QUILLORY_BINARY = saved;
  }
}

before(async () => {
  host = await startReleaseHost();
  dirs = makeHome('qy-e2e-updater-');
  program = installedCopy(dirs.root, build.current);
});

after(async () => {
  for (const pid of programsIn(dirs.home)) process.kill(pid, 'SIGTERM');
  await waitFor(() => programsIn(dirs.home).length === 0, { what: 'the programs to end' }).catch(() => {});
  await host?.close();
  dirs?.remove();
});

test('a signed newer release installs over the program, and the restarted program is the new version', async () => {
  const before = readFileSync(program);
  const next = readFileSync(build.next);
  assert.notDeepEqual(before, next);
  const app = await launch(program);
  try {
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: build.versions.current });

    // A package that is not the one signed is refused, and the program stays as it was.
    host.release({ version: build.versions.next, file: build.next, tamper: 'byte' });
    let checked = await app.invoke('plugin:updater|check');
    assert.equal(checked.ok, true, checked.error);
    const refused = await app.invoke('plugin:updater|download_and_install', { handle: checked.value.handle });
    assert.deepEqual(refused, {
      ok: false,
      error: "The update's signature is not valid: the package does not match its signature",
      type: 'string',
    });
    assert.deepEqual(readFileSync(program), before);
    assert.deepEqual(readdirSync(path.dirname(program)), ['quillory-desktop']);

    // The real release: the check's record as the page reads it, then the install through its handle.
    const doc = host.release({ version: build.versions.next, file: build.next, notes: 'Faster runs' });
    checked = await app.invoke('plugin:updater|check');
    assert.equal(checked.ok, true, checked.error);
    const { handle, ...record } = checked.value;
    assert.equal(typeof handle, 'number');
    assert.deepEqual(record, {
      currentVersion: build.versions.current,
      version: build.versions.next,
      date: '2025-06-01T12:00:00Z',
      body: 'Faster runs',
      rawJson: doc,
    });
    const installed = await app.invoke('plugin:updater|download_and_install', { handle });
    assert.deepEqual(installed, { ok: true, value: null });
    assert.deepEqual(readFileSync(program), next);
    assert.equal(statSync(program).mode & 0o777, 0o755);
    assert.deepEqual(readdirSync(path.dirname(program)), ['quillory-desktop']);

    // The page restarts the program, as installUpdate does.
    const first = app.pid;
    await app.session.execute('window.__QUILLORY__.invoke("plugin:process|restart"); return true;').catch(() => {});
    const second = await restartedFrom(first, dirs.home);
    // The restarted process runs the new file at the program's path, and itself reports the new version;
    // it finds no newer release.
    assert.equal(readlinkSync(`/proc/${second}/exe`), program);
    const restarted = await attach(second);
    try {
      assert.deepEqual(await restarted.invoke('plugin:app|version'), { ok: true, value: build.versions.next });
      assert.deepEqual(await restarted.invoke('plugin:updater|check'), { ok: true, value: null });
    } finally {
      await restarted.close();
    }
  } finally {
    await app.quit();
  }
});
