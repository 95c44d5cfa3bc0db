// The start command against stand-in programs: it builds the page and the application alone, and when it
// makes a virtual screen it prints the screen and its authority file, which are the ones the program gets.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const root = mkdtempSync(path.join(os.tmpdir(), 'qy-run-sh.'));
after(() => rmSync(root, { recursive: true, force: true }));

// A copy of the scripts in a folder of its own: the stand-ins write what they were called with to calls.log.
function stage() {
  const dir = mkdtempSync(path.join(root, 'repo.'));
  cpSync(path.join(repo, 'scripts'), path.join(dir, 'scripts'), { recursive: true });
  mkdirSync(path.join(dir, 'ui'));
  writeFileSync(path.join(dir, 'ui', 'package.json'), '{}');
  const bin = path.join(dir, 'stub-bin');
  mkdirSync(bin);
  const log = path.join(dir, 'calls.log');
  const stub = (name, body = '') => {
    const file = path.join(bin, name);
    writeFileSync(file, `#!/usr/bin/env bash\nprintf '%s\\n' "${name} $*" >> "${log}"\n${body}\n`);
    chmodSync(file, 0o755);
  };
  // Every package it is asked about is installed.
  stub('dpkg-query', `for a in "$@"; do case $a in -*) ;; *) printf '%s\\tinstall ok installed\\n' "$a";; esac; done`);
  stub('apt-get', 'exit 1');
  stub('node');
  stub('npm');
  stub('cmake');
  stub('xauth');
  // The screen: stays up until it is ended (and for a minute at most, so a failed run leaves nothing behind).
  stub('Xvfb', 'trap "exit 0" TERM; for _ in $(seq 1200); do sleep 0.05; done');
  stub('xdotool');
  mkdirSync(path.join(dir, 'build'));
  const program = path.join(dir, 'build', 'quillory-desktop');
  writeFileSync(program, `#!/usr/bin/env bash\nprintf '%s\\n' "quillory-desktop DISPLAY=$DISPLAY" >> "${log}"\n`);
  chmodSync(program, 0o755);
  stub('dbus-run-session', `printf 'env DISPLAY=%s XAUTHORITY=%s\\n' "$DISPLAY" "$XAUTHORITY" >> "${log}"`);
  return { dir, bin, log };
}

function runScript(dir, bin, env) {
  return new Promise((resolve) => {
    execFile('bash', [path.join(dir, 'scripts', 'run.sh')], {
      env: { PATH: `${bin}:/usr/bin:/bin`, HOME: dir, TMPDIR: root, ...env },
      timeout: 60000,
    }, (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

const calls = (log) => readFileSync(log, 'utf8').trim().split('\n');

test('the start command builds the page and the application alone', async () => {
  for (const display of [{ DISPLAY: ':5' }, {}]) {
    const { dir, bin, log } = stage();
    const { code, stderr } = await runScript(dir, bin, display);
    assert.equal(code, 0, stderr);
    const builds = calls(log).filter((c) => c.startsWith('cmake --build'));
    assert.equal(builds.length, 1, calls(log).join('\n'));
    assert.match(builds[0], /--target quillory-desktop$/);
    assert.ok(calls(log).includes('npm run build --silent'));
  }
});

test('without a display it prints the virtual screen and its authority file, which the program gets', async () => {
  const { dir, bin, log } = stage();
  const { code, stdout, stderr } = await runScript(dir, bin, { DISPLAY: '', WAYLAND_DISPLAY: '' });
  assert.equal(code, 0, stderr);
  const shown = stdout.match(/DISPLAY=(:\d+) XAUTHORITY=(\S+)/);
  assert.ok(shown, stdout);
  const [, display, authority] = shown;
  const log_ = calls(log);
  const xvfb = log_.find((c) => c.startsWith('Xvfb '));
  assert.ok(xvfb.startsWith(`Xvfb ${display} -auth ${authority} `), xvfb);
  assert.ok(log_.find((c) => c.startsWith('xauth ')).includes(`-f ${authority} add ${display} . `));
  assert.ok(log_.includes(`dbus-run-session -- build/quillory-desktop`), log_.join('\n'));
  assert.ok(log_.includes(`env DISPLAY=${display} XAUTHORITY=${authority}`), log_.join('\n'));
});
