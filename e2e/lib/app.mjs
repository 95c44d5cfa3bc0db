// Starting the real quillory-desktop under WebKitWebDriver with a throwaway HOME and XDG folders, and the
// page-side helpers every journey needs (invoke, events, waiting for the bridge).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Driver, sleep, waitFor } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');

// The build folder: QUILLORY_BUILD_DIR, else <repo>/build.
export function buildDir() {
  return process.env.QUILLORY_BUILD_DIR || path.join(repoRoot, 'build');
}

// The program: QUILLORY_BINARY, else <build>/quillory-desktop.
export function appBinary() {
  return process.env.QUILLORY_BINARY || path.join(buildDir(), 'quillory-desktop');
}

// A throwaway HOME with XDG folders. `paths.dataDir` is the program's data folder.
export function makeHome(prefix = 'qy-e2e-') {
  const root = mkdtempSync(path.join(tmpdir(), prefix));
  const home = path.join(root, 'home');
  const dirs = {
    root,
    home,
    config: path.join(home, '.config'),
    data: path.join(home, '.local', 'share'),
    cache: path.join(home, '.cache'),
    runtime: path.join(root, 'run'),
  };
  for (const d of [dirs.config, dirs.data, dirs.cache]) mkdirSync(d, { recursive: true });
  mkdirSync(dirs.runtime, { recursive: true, mode: 0o700 });
  dirs.dataDir = path.join(dirs.data, 'quillory-desktop');
  dirs.windowState = path.join(dirs.config, 'com.hollowmere.quillory-desktop', '.window-state.json');
  // WebKit's helper processes can still be writing their caches for a moment after the program has ended:
  // removal is tried again while a folder refills. What still fails goes with the test run's own folder.
  dirs.remove = () => {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch (e) {
      console.error(`could not remove ${root}: ${e.message}`);
    }
  };
  return dirs;
}

// The environment the program runs with for `dirs`; `extra` adds or (with undefined) removes variables.
export function appEnv(dirs, extra = {}) {
  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    NO_AT_BRIDGE: '1',
  };
  for (const [k, v] of Object.entries(extra)) {
    if (v === undefined) delete env[k];
    else env[k] = v;
  }
  return env;
}

export const CONSENT_DIALOG_HEADER = 'Help improve Quillory Desktop?';

// The program under WebDriver. `launch()` resolves once the page's bridge is up. Unless `answerConsent` is
// false, a first start's telemetry consent dialog is answered "No thanks" (as a person would), so the
// journey starts with the consent "denied" and nothing modal over the page.
export class App {
  static async launch({ dirs = makeHome(), env = {}, keepHome = false, answerConsent = true } = {}) {
    const app = new App(dirs, keepHome);
    try {
      app.driver = await Driver.start({ env: appEnv(dirs, { QUILLORY_AUTOMATION: '1', ...env }) });
      app.session = await app.driver.newSession({ binary: appBinary() });
      app.pid = await waitFor(() => app.driver.childPids()[0], { what: 'the program to start', timeoutMs: 120000 });
      await app.waitForBridge();
      if (answerConsent) await app.answerConsentDialog('No thanks');
    } catch (e) {
      await app.quit();
      throw e;
    }
    return app;
  }

  constructor(dirs, keepHome) {
    this.dirs = dirs;
    this.keepHome = keepHome;
  }

  // Generous: a loaded CI machine may take many seconds to start WebKit's processes.
  waitForBridge(timeoutMs = 180000) {
    return waitFor(
      () =>
        this.session.execute(
          'return !!window.__QUILLORY__ && document.readyState === "complete" && location.href;',
        ),
      { timeoutMs, what: 'the page bridge' },
    );
  }

  // The consent dialog's element, when it is in the page (also while it fades out).
  consentDialogPresent() {
    return this.session.execute(
      `return [...document.querySelectorAll('.p-dialog')].some((d) => d.textContent.includes(arguments[0]));`,
      [CONSENT_DIALOG_HEADER],
    );
  }

  // While no choice is stored the dialog is bound to appear: wait for it, press `answer`, and wait until the
  // choice is stored and the dialog has left the page. A stored choice means there is nothing to answer.
  async answerConsentDialog(answer, timeoutMs = 120000) {
    await waitFor(
      () => this.session.execute(
        `const [header, answer] = arguments;
         const stored = localStorage.getItem('telemetry.consent');
         if (stored === 'granted' || stored === 'denied') return stored;
         const dialog = [...document.querySelectorAll('.p-dialog')].find((d) => d.textContent.includes(header));
         const button = dialog && [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === answer);
         if (button) button.click();
         return null;`,
        [CONSENT_DIALOG_HEADER, answer],
      ),
      { timeoutMs, what: 'the consent dialog to be answered' },
    );
    await waitFor(async () => !(await this.consentDialogPresent()), { timeoutMs, what: 'the consent dialog to close' });
  }

  // One bridge call: resolves { ok: true, value } or { ok: false, error } (the error text).
  invoke(cmd, args = {}) {
    return this.session.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__QUILLORY__.invoke(cmd, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      [cmd, args],
    );
  }

  // Records every event of `name` in window.__qyEvents[name].
  recordEvents(name) {
    return this.session.executeAsync(
      `const [name, done] = arguments;
       window.__qyEvents = window.__qyEvents || {};
       window.__qyEvents[name] = [];
       window.__QUILLORY__.listen(name, (e) => window.__qyEvents[name].push(e)).then(() => done(true));`,
      [name],
    );
  }

  events(name) {
    return this.session.execute('return (window.__qyEvents && window.__qyEvents[arguments[0]]) || [];', [name]);
  }

  // Sets the window's size so that the page's viewport is `width` × `height`, and waits for it and two frames
  // after it, so what follows the size (observers, an overlay's place) has been laid out.
  async resizeViewport(width, height) {
    await this.session.cmd('POST', '/window/rect', { width, height });
    await waitFor(async () => {
      const [w, h] = await this.session.execute('return [innerWidth, innerHeight];');
      return w === width && h === height;
    }, { what: `a ${width} × ${height} viewport` });
    await this.session.execute('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));');
  }

  // The program's X window (visible), found by its process id.
  async windowId() {
    return waitFor(
      () => {
        const out = xdotool(['search', '--onlyvisible', '--pid', String(this.pid)]).trim();
        return out ? out.split('\n')[0] : null;
      },
      { what: 'the program window' },
    );
  }

  // Whether a menu of the program's is open: its popup is a visible window of the program's beside the main one.
  menuOpen() {
    return xdotool(['search', '--onlyvisible', '--pid', String(this.pid)]).trim().split('\n').filter(Boolean).length > 1;
  }

  running() {
    return this.pid && existsSync(`/proc/${this.pid}`) && !isZombie(this.pid);
  }

  // Closes the window the way the page's Close button does, and waits for the program to end.
  async closeWindow() {
    await this.session
      .execute('window.__QUILLORY__.invoke("plugin:window|close"); return true;')
      .catch(() => {});
    await waitFor(() => !this.running(), { what: 'the program to exit' });
    await this.quit();
  }

  // Ends everything this launch started; the HOME stays when `keepHome` was asked for.
  async quit() {
    if (this.session) await this.session.delete();
    if (this.pid && this.running()) {
      try {
        process.kill(this.pid, 'SIGTERM');
      } catch {}
      await waitFor(() => !this.running(), { what: 'the program to end', timeoutMs: 30000 }).catch(() => {});
    }
    if (this.driver) await this.driver.stop();
    if (!this.keepHome) this.dirs.remove();
  }
}

function isZombie(pid) {
  try {
    return /\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

export function xdotool(args) {
  try {
    return execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (e) {
    return e.stdout || '';
  }
}

// A stand-in for the desktop's xdg-open that notes each address or folder it is handed. Pass `env` to
// App.launch; `opened()` lists what arrived so far.
export function fakeOpener(dirs) {
  const bin = path.join(dirs.root, 'fake-bin');
  const log = path.join(dirs.root, 'opened.txt');
  mkdirSync(bin, { recursive: true });
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`, { mode: 0o755 });
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

// Runs the program without WebDriver; resolves { code, signal, stdout, stderr } when it ends (or is
// killed after `timeoutMs`).
export function runApp({ env, cwd, timeoutMs = 60000, onStart } = {}) {
  return new Promise((resolve) => {
    const proc = spawn(appBinary(), [], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (d) => (stdout += d));
    proc.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => proc.kill('SIGKILL'), timeoutMs);
    if (onStart) onStart(proc);
    proc.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr, pid: proc.pid });
    });
  });
}

export { sleep, waitFor };
