// A small W3C WebDriver client over Node's fetch, for WebKitWebDriver (no npm dependency).
import { spawn } from 'node:child_process';
import net from 'node:net';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it returns a truthy value; throws with `what` after `timeoutMs`. The default leaves room for a
// machine several times slower than a quiet one: the limit only ends a wait for what never comes.
export async function waitFor(fn, { timeoutMs = 60000, intervalMs = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(intervalMs);
  }
}

export class WebDriverError extends Error {
  constructor(status, body) {
    const v = body && body.value;
    super(`WebDriver ${status}: ${v && v.error ? `${v.error}: ${v.message}` : JSON.stringify(body)}`);
    this.status = status;
    this.body = body;
  }
}

// One WebKitWebDriver process on a free local port.
export class Driver {
  static async start({ env = process.env, binary = 'WebKitWebDriver', timeoutMs = 60000 } = {}) {
    const port = await freePort();
    const proc = spawn(binary, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const driver = new Driver(proc, `http://127.0.0.1:${port}`);
    proc.stdout.on('data', (d) => driver.log.push(d.toString()));
    proc.stderr.on('data', (d) => driver.log.push(d.toString()));
    await waitFor(
      async () => {
        if (proc.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driver.log.join('')}`);
        const r = await fetch(`${driver.url}/status`, { signal: AbortSignal.timeout(1000) });
        return r.ok;
      },
      { timeoutMs, what: 'WebKitWebDriver to listen' },
    );
    return driver;
  }

  constructor(proc, url) {
    this.proc = proc;
    this.url = url;
    this.log = [];
  }

  // A command may take long on a busy machine (a script, a screenshot, a click that waits for the page).
  async request(method, path, body, { timeoutMs = 120000 } = {}) {
    const r = await fetch(`${this.url}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      // Without automation allowed, POST /session hangs: always bound the wait.
      signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await r.text();
    const json = text ? JSON.parse(text) : {};
    if (!r.ok) throw new WebDriverError(r.status, json);
    return json.value;
  }

  // Starts the program through the driver: `binary` with `args`, the driver's environment.
  async newSession({ binary, args = [], timeoutMs = 180000 }) {
    const caps = { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } };
    const value = await this.request('POST', '/session', caps, { timeoutMs });
    return new Session(this, value.sessionId);
  }

  // PIDs of the driver's children (the program it started).
  childPids() {
    return childPids(this.proc.pid);
  }

  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode) return;
    const gone = new Promise((r) => this.proc.once('exit', r));
    this.proc.kill('SIGTERM');
    await Promise.race([gone, sleep(15000)]);
    if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  cmd(method, path, body, opts) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, opts);
  }

  // Runs `script` (a function body) in the page; `args` arrive as `arguments`.
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // Like execute, with a completion callback as the last of `arguments`.
  executeAsync(script, args = [], opts) {
    return this.cmd('POST', '/execute/async', { script, args }, opts);
  }

  url() {
    return this.cmd('GET', '/url');
  }

  title() {
    return this.cmd('GET', '/title');
  }

  // PNG bytes of the page as shown. The driver's snapshot waits for the page's next rendering update, which
  // a page at rest never makes: for a few seconds each frame changes an invisible style, so one comes.
  async screenshot() {
    await this.execute(`const root = document.documentElement;
      const end = performance.now() + 5000;
      (function nudge() {
        root.style.setProperty('--qy-screenshot-nudge', String(Math.random()));
        root.style.outline = '0 solid rgba(0, 0, 0, ' + Math.random() / 1000 + ')';
        if (performance.now() < end) requestAnimationFrame(nudge);
        else root.style.removeProperty('outline');
      })();
      return true;`);
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  async find(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return v[ELEMENT];
  }

  click(elementId) {
    return this.cmd('POST', `/element/${elementId}/click`, {});
  }

  sendKeys(elementId, text) {
    return this.cmd('POST', `/element/${elementId}/value`, { text });
  }

  text(elementId) {
    return this.cmd('GET', `/element/${elementId}/text`);
  }

  // WebDriver input actions (`sources` in the protocol's own form); released afterwards, so no button stays down.
  async performActions(sources) {
    try {
      return await this.cmd('POST', '/actions', { actions: sources });
    } finally {
      await this.cmd('DELETE', '/actions').catch(() => {});
    }
  }

  // Two mouse clicks in a row on the element's centre, as fast as the driver gives them: a person's double
  // press. The page sees pointerdown, pointerup and click twice.
  doubleClick(elementId) {
    const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    return this.performActions([{
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: elementId }, x: 0, y: 0 }, ...press, ...press],
    }]);
  }

  async delete() {
    try {
      await this.cmd('DELETE', '', undefined, { timeoutMs: 30000 });
    } catch {
      // The program may already have ended.
    }
  }
}

import { readFileSync, readdirSync } from 'node:fs';

export function childPids(pid) {
  const out = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const t of tasks) {
    try {
      for (const c of readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim().split(/\s+/))
        if (c) out.push(Number(c));
    } catch {
      // The task ended meanwhile.
    }
  }
  return out;
}
