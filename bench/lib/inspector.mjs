// A program driven through WebKit's remote inspector instead of WebDriver, for the figures WebDriver cannot
// give: the inspector collects the page's script heap on demand (Heap.gc), which no public WebKitGTK 2.50 call
// does. WebKit serves it when the program starts with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT (a program
// cannot take that and a WebDriver session at once). Needs Node's WebSocket (node --experimental-websocket
// on Node 20).
//   const ins = await Inspected.launch(binary, env);   // env: the program's environment
//   await ins.evaluate('1 + 1');  ins.app  (invoke / session.execute / session.executeAsync, as e2e's App)
//   await ins.collect();  ins.close();
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

import { sleep, waitFor } from '../../e2e/lib/app.mjs';

const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.once('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

export class Inspected {
  static async launch(binary, env, { timeoutMs = 120000 } = {}) {
    if (typeof WebSocket !== 'function') throw new Error('no WebSocket: run node with --experimental-websocket');
    const port = await freePort();
    const proc = spawn(binary, [], { env: { ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` }, stdio: 'ignore' });
    const ins = new Inspected(proc, port);
    try {
      // The page's target is listed once the page has loaded.
      const socket = await waitFor(async () => {
        try {
          const list = await (await fetch(`http://127.0.0.1:${port}/`)).text();
          return /socket\/\d+\/\d+\/WebPage/.exec(list)?.[0] ?? false;
        } catch {
          return false;
        }
      }, { timeoutMs, intervalMs: 200, what: 'the inspector to list the page' });
      await ins.connect(socket);
      await ins.waitForBridge();
    } catch (e) {
      ins.close();
      throw e;
    }
    return ins;
  }

  constructor(proc, port) {
    this.proc = proc;
    this.pid = proc.pid;
    this.port = port;
    this.nextId = 0;
    this.target = null;
    this.waiting = new Map();
    const evaluate = (e) => this.evaluate(e);
    const call = (fn) => `(function () { ${fn} })`;
    // The shape of e2e's App that the studio benchmarks use.
    this.app = {
      pid: proc.pid,
      invoke: (cmd, args = {}) => evaluate(`window.__QUILLORY__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})` +
        '.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))'),
      waitForBridge: () => this.waitForBridge(),
      session: {
        execute: (script, args = []) => evaluate(`${call(script)}.apply(null, ${JSON.stringify(args)})`),
        executeAsync: (script, args = []) => evaluate(
          `new Promise((done) => ${call(script)}.apply(null, [...${JSON.stringify(args)}, done]))`),
        cmd: async () => null,
      },
    };
  }

  connect(socket) {
    this.ws = new WebSocket(`ws://127.0.0.1:${this.port}/${socket}`);
    // Messages to the page go through its target, which a reload replaces.
    this.ws.onmessage = (e) => {
      const m = JSON.parse(e.data);
      if (m.method === 'Target.targetCreated') this.target = m.params.targetInfo.targetId;
      else if (m.method === 'Target.didCommitProvisionalTarget') this.target = m.params.newTargetId;
      else if (m.method === 'Target.targetDestroyed' && m.params.targetId === this.target) this.target = null;
      else if (m.method === 'Target.dispatchMessageFromTarget') {
        const inner = JSON.parse(m.params.message);
        const w = inner.id && this.waiting.get(inner.id);
        if (w) {
          this.waiting.delete(inner.id);
          w(inner);
        }
      }
    };
    return new Promise((resolve, reject) => {
      this.ws.onopen = resolve;
      this.ws.onerror = () => reject(new Error('the inspector refused the connection'));
    });
  }

  async send(method, params = {}) {
    await waitFor(() => this.target, { timeoutMs: 60000, what: 'the page target' });
    const id = ++this.nextId;
    const answered = new Promise((resolve) => this.waiting.set(id, resolve));
    this.ws.send(JSON.stringify({ id: ++this.nextId, method: 'Target.sendMessageToTarget',
      params: { targetId: this.target, message: JSON.stringify({ id, method, params }) } }));
    const r = await answered;
    if (r.error) throw new Error(`${method}: ${r.error.message}`);
    return r.result;
  }

  // The value of an expression (a promise is awaited); a reload that ends the page first gives null.
  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression: `Promise.resolve(${expression})` });
    if (r.wasThrown) throw new Error(`page: ${r.result.description}`);
    try {
      const v = await this.send('Runtime.awaitPromise', { promiseObjectId: r.result.objectId, returnByValue: true });
      if (v.wasThrown) throw new Error(`page: ${v.result.description}`);
      return v.result.value;
    } catch (e) {
      if (/Missing injected script/.test(e.message)) return null;
      throw e;
    }
  }

  async waitForBridge() {
    await waitFor(async () => {
      try {
        return await this.evaluate('!!window.__QUILLORY__ && document.readyState === "complete"');
      } catch {
        return false;
      }
    }, { timeoutMs: 60000, intervalMs: 200, what: 'the page bridge' });
    // The first start's consent dialog would cover the page.
    await this.evaluate(`(localStorage.getItem('telemetry.consent') || localStorage.setItem('telemetry.consent', 'denied'), true)`);
  }

  // A full collection of the page's script heap. Heap tracking slows the page down, so it is on only meanwhile.
  async collect() {
    await this.send('Heap.enable');
    try {
      await this.send('Heap.gc');
    } finally {
      await this.send('Heap.disable');
    }
    await sleep(0);
  }

  close() {
    try {
      this.ws?.close();
    } catch {}
    if (this.proc.exitCode === null) this.proc.kill('SIGTERM');
    return new Promise((r) => (this.proc.exitCode !== null || this.proc.signalCode ? r() : this.proc.once('exit', r)));
  }
}
