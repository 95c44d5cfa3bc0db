// The build and install commands run again, against stand-in programs: what is up to date is not built
// again, every input of the page builds it again, and a failed build is never taken for a built page.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import {
  chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const root = mkdtempSync(path.join(os.tmpdir(), 'qy-build-sh.'));
after(() => rmSync(root, { recursive: true, force: true }));

// A copy of the scripts beside a small page. The stand-ins write what they were called with to calls.log;
// npm's "run build" writes ui/dist from the page's entry (failing after a partial dist with QY_STUB_FAIL,
// editing a source midway with QY_STUB_EDIT); cmake's configure writes the cache it was given.
function stage() {
  const dir = mkdtempSync(path.join(root, 'repo.'));
  cpSync(path.join(repo, 'scripts'), path.join(dir, 'scripts'), { recursive: true });
  const files = {
    'ui/package.json': '{"name":"page"}',
    'ui/package-lock.json': '{"lockfileVersion":3}',
    'ui/index.html': '<script type="module" src="/src/main.jsx"></script>',
    'ui/vite.config.js': 'export default {};',
    'ui/src/main.jsx': 'export const a = 1;',
    'ui/src/gone.jsx': 'export const b = 2;',
    'ui/build/plugin.js': 'export const words = [];',
    'ui/node_modules/.package-lock.json': '{"packages":{}}',
    'ui/node_modules/lib/index.js': 'module.exports = 1;',
  };
  for (const [file, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    writeFileSync(path.join(dir, file), text);
  }
  const bin = path.join(dir, 'stub-bin');
  mkdirSync(bin);
  const log = path.join(dir, 'calls.log');
  writeFileSync(log, '');
  const stub = (name, body = '') => {
    const file = path.join(bin, name);
    writeFileSync(file, `#!/usr/bin/env bash\nprintf '%s\\n' "${name} $*" >> "${log}"\n${body}\n`);
    chmodSync(file, 0o755);
  };
  stub('node', 'echo v20.19.0');
  stub('npm', `
if [ "$1 $2" = "run build" ]; then
  mkdir -p dist/assets
  cp src/main.jsx dist/assets/index.js
  [ -n "\${QY_STUB_EDIT:-}" ] && echo '// edited' >> "\${QY_STUB_EDIT}"
  [ -n "\${QY_STUB_FAIL:-}" ] && exit 1
  cp index.html dist/index.html
fi`);
  stub('cmake', `
if [ "$1" = -S ]; then
  mkdir -p build
  : > build/build.ninja
  programs=$(printf '%s\\n' "$@" | sed -n 's/^-DQY_UPDATE_TEST_PROGRAMS=//p')
  printf 'CMAKE_GENERATOR:INTERNAL=Ninja\\nCMAKE_BUILD_TYPE:STRING=RelWithDebInfo\\nQY_UPDATE_TEST_PROGRAMS:BOOL=%s\\n' \\
    "$programs" > build/CMakeCache.txt
fi`);
  stub('nproc', 'echo 2');
  // Every package is installed but the one QY_STUB_MISSING names.
  stub('dpkg-query', `for a in "$@"; do
  case $a in -*|"\${QY_STUB_MISSING:-}") ;; *) printf '%s\\tinstall ok installed\\n' "$a";; esac
done`);
  stub('apt-get');
  return { dir, bin, log };
}

function run(dir, bin, script, args = [], env = {}) {
  return new Promise((resolve) => {
    execFile('bash', [path.join(dir, 'scripts', script), ...args], {
      env: { PATH: `${bin}:/usr/bin:/bin`, HOME: dir, TMPDIR: root, ...env },
      timeout: 60000,
    }, (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

// The calls of one run (the log is emptied after each).
function taken(log) {
  const lines = readFileSync(log, 'utf8').split('\n').filter(Boolean);
  writeFileSync(log, '');
  return lines;
}
const pageBuilds = (lines) => lines.filter((c) => c === 'npm run build --silent').length;
const configures = (lines) => lines.filter((c) => c.startsWith('cmake -S'));

// Moves a file's time on, so that only its time changed.
function touch(file) {
  const later = new Date(statSync(file).mtimeMs + 5000);
  utimesSync(file, later, later);
}

test('a second build with nothing changed builds nothing again, neither the page nor the configuration', async () => {
  const { dir, bin, log } = stage();
  for (const mode of [[], ['app']]) {
    let r = await run(dir, bin, 'build.sh', mode);
    assert.equal(r.code, 0, r.stderr);
    taken(log);
    r = await run(dir, bin, 'build.sh', mode);
    assert.equal(r.code, 0, r.stderr);
    const lines = taken(log);
    assert.equal(pageBuilds(lines), 0, lines.join('\n'));
    assert.deepEqual(configures(lines), [], lines.join('\n'));
    // The native build itself always runs: ninja decides what is out of date.
    assert.equal(lines.filter((c) => c.startsWith('cmake --build build')).length, 1, lines.join('\n'));
  }
});

test('every input of the page builds it again, and once built it stays built', async () => {
  const ui = (dir, p) => path.join(dir, 'ui', p);
  const cases = [
    ['a source touched', (d) => touch(ui(d, 'src/main.jsx'))],
    ['a source edited, its time kept', (d) => {
      const { atime, mtime } = statSync(ui(d, 'src/main.jsx'));
      writeFileSync(ui(d, 'src/main.jsx'), 'export const a = 3;');
      utimesSync(ui(d, 'src/main.jsx'), atime, mtime);
    }],
    ['a source added', (d) => writeFileSync(ui(d, 'src/new.jsx'), 'export const c = 1;')],
    ['a source removed', (d) => rmSync(ui(d, 'src/gone.jsx'))],
    ['the page', (d) => writeFileSync(ui(d, 'index.html'), '<title>x</title>')],
    ['the build settings', (d) => writeFileSync(ui(d, 'vite.config.js'), 'export default { base: "/" };')],
    ['the package list', (d) => writeFileSync(ui(d, 'package.json'), '{"name":"page","version":"2"}')],
    ['the lock file', (d) => touch(ui(d, 'package-lock.json'))],
    ['a build helper', (d) => writeFileSync(ui(d, 'build/plugin.js'), 'export const words = ["a"];')],
    ['an installed package', (d) => writeFileSync(ui(d, 'node_modules/lib/index.js'), 'module.exports = 2;')],
    ['a package installed anew', (d) => touch(ui(d, 'node_modules/.package-lock.json'))],
    ['a setting Vite reads from the environment', () => ({ VITE_FLAG: '1' })],
    ['the built page changed', (d) => writeFileSync(ui(d, 'dist/index.html'), 'stale')],
    ['the built page removed', (d) => rmSync(ui(d, 'dist'), { recursive: true })],
  ];
  // Each case in a copy of its own, side by side.
  await Promise.all(cases.map(async ([name, change]) => {
    const { dir, bin, log } = stage();
    assert.equal((await run(dir, bin, 'build.sh', ['app'])).code, 0);
    taken(log);
    const env = change(dir) ?? {};
    for (const expected of [1, 0]) {
      const r = await run(dir, bin, 'build.sh', ['app'], env);
      assert.equal(r.code, 0, `${name}: ${r.stderr}`);
      assert.equal(pageBuilds(taken(log)), expected,
        expected ? `${name}: the page is built again` : `${name}: and then it is up to date`);
    }
  }));
});

test('a page build that fails, or a source edited while it runs, is built again next time', async () => {
  const { dir, bin, log } = stage();
  const main = path.join(dir, 'ui', 'src', 'main.jsx');
  assert.equal((await run(dir, bin, 'build.sh', ['app'])).code, 0);
  taken(log);
  writeFileSync(main, 'export const a = 4;');
  const failed = await run(dir, bin, 'build.sh', ['app'], { QY_STUB_FAIL: '1' });
  assert.notEqual(failed.code, 0);
  assert.ok(!taken(log).some((c) => c.startsWith('cmake')), 'nothing is built on a failed page');
  // The partial ui/dist of the failed build is not taken for the page.
  assert.equal((await run(dir, bin, 'build.sh', ['app'])).code, 0);
  assert.equal(pageBuilds(taken(log)), 1);

  writeFileSync(main, 'export const a = 5;');
  assert.equal((await run(dir, bin, 'build.sh', ['app'], { QY_STUB_EDIT: main })).code, 0);
  assert.equal(pageBuilds(taken(log)), 1);
  assert.equal((await run(dir, bin, 'build.sh', ['app'])).code, 0);
  assert.equal(pageBuilds(taken(log)), 1, 'the edit made during the build is built');
  assert.equal(readFileSync(path.join(dir, 'ui', 'dist', 'assets', 'index.js'), 'utf8'), readFileSync(main, 'utf8'));
});

test('cmake configures only a new build folder or one that lacks the test programs a full build needs', async () => {
  const { dir, bin, log } = stage();
  const steps = [
    [['app'], ['-DQY_UPDATE_TEST_PROGRAMS=OFF']],
    [['app'], []],
    [[], ['-DQY_UPDATE_TEST_PROGRAMS=ON']],
    [[], []],
    [['app'], []], // a folder with the test programs keeps them
    ['remove build/build.ninja', null],
    [['app'], ['-DQY_UPDATE_TEST_PROGRAMS=OFF']],
  ];
  for (const [args, expected] of steps) {
    if (expected === null) {
      rmSync(path.join(dir, 'build', 'build.ninja'));
      continue;
    }
    const r = await run(dir, bin, 'build.sh', args);
    assert.equal(r.code, 0, r.stderr);
    const got = configures(taken(log)).map((c) => c.match(/-DQY_UPDATE_TEST_PROGRAMS=\w+/)[0]);
    assert.deepEqual(got, expected, `build.sh ${args.join(' ')}`);
  }
  assert.ok(existsSync(path.join(dir, 'build', 'CMakeCache.txt')));
});

test('a second install asks for the packages once and installs nothing that is present', async () => {
  const { dir, bin, log } = stage();
  const cases = [
    ['nothing installed from the lock file yet', {}, ['npm ci --no-audit --no-fund']],
    ['everything present', {}, []],
    ['a package missing', { QY_STUB_MISSING: 'minisign' },
      ['apt-get update -q', 'apt-get install -y -q --no-install-recommends minisign']],
    ['the lock file changed', {}, ['npm ci --no-audit --no-fund'], () =>
      writeFileSync(path.join(dir, 'ui', 'package-lock.json'), '{"lockfileVersion":3,"packages":{}}')],
  ];
  for (const [name, env, installs, change] of cases) {
    change?.();
    const r = await run(dir, bin, 'install-deps.sh', [], env);
    assert.equal(r.code, 0, `${name}: ${r.stderr}`);
    const lines = taken(log);
    assert.equal(lines.filter((c) => c.startsWith('dpkg-query')).length, 1, `${name}: ${lines.join('\n')}`);
    assert.deepEqual(lines.filter((c) => c.startsWith('apt-get') || c.startsWith('npm')), installs, name);
  }
});
