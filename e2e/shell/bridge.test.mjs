// The page from the embedded assets, the command bridge, the permission list and the local-file protocol.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, fakeOpener, makeHome, repoRoot, waitFor } from '../lib/app.mjs';

let app;
let opener;
let trace;
before(async () => {
  const dirs = makeHome();
  opener = fakeOpener(dirs);
  trace = path.join(dirs.root, 'ipc-trace.txt');
  app = await App.launch({
    dirs,
    env: {
      ...opener.env,
      QUILLORY_TEST_IPC_TRACE: trace,
      QUILLORY_TEST_DIALOG_RESPONSE: '["/tmp/one.png","/tmp/two.png"]',
      QUILLORY_HOME_PAGE_URL: 'http://127.0.0.1:9/home',
    },
  });
});
after(async () => {
  if (app) await app.quit();
});

test('the page comes from the embedded assets on the application origin', async () => {
  assert.equal(await app.session.url(), 'qyapp://localhost/index.html');
  const r = await app.session.executeAsync(
    `const done = arguments[0];
     (async () => {
       const page = await fetch('/index.html');
       const script = document.querySelector('script[type=module]');
       const js = script ? await fetch(script.src) : null;
       const missing = await fetch('/assets/no-such-file.js');
       return { page: page.status, pageType: page.headers.get('content-type'),
                js: js && js.headers.get('content-type'), missing: missing.status,
                secure: window.isSecureContext, text: (await page.text()).slice(0, 15) };
     })().then(done, (e) => done({ error: String(e) }));`,
  );
  assert.match(r.text, /^<!doctype html>/i);
  delete r.text;
  assert.deepEqual(r, { page: 200, pageType: 'text/html', js: 'text/javascript', missing: 404, secure: true });
});

test('the bridge carries the page-visible settings', async () => {
  const settings = await app.session.execute('return window.__QUILLORY__.settings;');
  assert.equal(settings.homePageUrl, 'http://127.0.0.1:9/home');
  assert.equal(typeof settings.backendBaseUrl, 'string');
});

test('commands answer with their exact JSON and their exact error texts', async () => {
  assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '1.0.6' });
  const written = await app.invoke('write_bytes_to_downloads', { relativePath: 'e2e/a.bin', bytes: [137, 80, 78, 71] });
  assert.deepEqual(written, { ok: true, value: 'e2e/a.bin' });
  const full = path.join(app.dirs.dataDir, 'downloads', 'e2e', 'a.bin');
  assert.deepEqual(await app.invoke('resolve_downloads_path', { relativePath: 'e2e/a.bin' }), { ok: true, value: full });
  assert.deepEqual(await app.invoke('read_file_bytes', { path: full }), { ok: true, value: [137, 80, 78, 71] });
  assert.deepEqual(await app.invoke('drafts_delete', {}), {
    ok: false,
    type: 'string',
    error: 'invalid args `id` for command `drafts_delete`: command drafts_delete missing required key id',
  });
});

test('an argument nested deeper than the reader allows is refused as such, by the program and by the shell', async () => {
  const deep = '['.repeat(200) + ']'.repeat(200);
  const calls = [
    ['scenarios_save', `{"input":{"name":"s","studioState":${deep}}}`, 'input'],
    ['plugin:updater|download_and_install', `{"handle":${deep}}`, 'handle'],
  ];
  for (const [cmd, text, key] of calls) {
    const r = await app.session.executeAsync(
      `const [cmd, text, done] = arguments;
       window.__QUILLORY__.invoke(cmd, JSON.parse(text)).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error }));`,
      [cmd, text],
    );
    assert.deepEqual(r, { ok: false, error: `invalid args \`${key}\` for command \`${cmd}\`: nesting depth exceeds 128` });
  }
});

test('unknown names and unlisted shell commands are refused', async () => {
  for (const name of ['x', 'Providers_list', ' providers_list'])
    assert.deepEqual(await app.invoke(name), { ok: false, type: 'string', error: `Command ${name} not found` });
  assert.deepEqual(await app.invoke('plugin:window|hide'), {
    ok: false,
    type: 'string',
    error: 'Command plugin:window|hide not allowed',
  });
  const unprovided = await app.invoke('plugin:menu|new');
  assert.equal(unprovided.ok, false);
  assert.match(unprovided.error, /^Command plugin:menu\|new is not available/);
  const opener = await app.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' });
  assert.deepEqual(opener, { ok: false, type: 'string', error: 'Not allowed to open url file:///etc/passwd' });
});

test('each path of the bridge answers its call with its exact text', async () => {
  const cases = [
    ['plugin:window|hide', {}, { ok: false, type: 'string', error: 'Command plugin:window|hide not allowed' }],
    ['plugin:menu|new', {}, {
      ok: false,
      type: 'string',
      error: 'Command plugin:menu|new is not available in this version of the application',
    }],
    ['nope', {}, { ok: false, type: 'string', error: 'Command nope not found' }],
    ['plugin:window-state|filename', {}, { ok: true, value: '.window-state.json' }],
    ['plugin:app|name', {}, { ok: true, value: 'quillory-desktop' }],
    ['drafts_delete', { id: 'no-such-draft' }, { ok: true, value: null }],
    ['plugin:event|emit', {}, {
      ok: false,
      type: 'string',
      error: 'invalid args `event` for command `plugin:event|emit`: command plugin:event|emit missing required key event',
    }],
  ];
  for (const [name, args, want] of cases) assert.deepEqual(await app.invoke(name, args), want, name);
});

test('the local-file protocol serves the output folder only, with byte ranges', async () => {
  const downloads = path.join(app.dirs.dataDir, 'downloads');
  mkdirSync(path.join(downloads, 'media'), { recursive: true });
  writeFileSync(path.join(downloads, 'media', 'clip one.bin'), Buffer.from('0123456789'));
  const r = await app.session.executeAsync(
    `const [inside, key, db, done] = arguments;
     const q = window.__QUILLORY__;
     const get = async (p, headers) => {
       try {
         const res = await fetch(q.convertFileSrc(p), { headers });
         return { status: res.status, body: await res.text(), range: res.headers.get('content-range') };
       } catch (e) { return { failed: true }; }
     };
     (async () => ({
       whole: await get(inside),
       part: await get(inside, { Range: 'bytes=2-5' }),
       key: await get(key),
       db: await get(db),
       escape: await get(inside.replace('media/clip one.bin', '../.qy_master_key')),
     }))().then(done);`,
    [
      path.join(downloads, 'media', 'clip one.bin'),
      path.join(app.dirs.dataDir, '.qy_master_key'),
      path.join(app.dirs.dataDir, 'quillory.db'),
    ],
  );
  assert.deepEqual(r.whole, { status: 200, body: '0123456789', range: null });
  assert.deepEqual(r.part, { status: 206, body: '2345', range: 'bytes 2-5/10' });
  for (const refused of [r.key, r.db, r.escape]) {
    assert.ok(refused.failed || refused.status === 403, JSON.stringify(refused));
    assert.notEqual(refused.status, 200);
  }
});

test('the open-file dialog answers through its test seam, shaped by its options', async () => {
  const open = (options) => app.invoke('plugin:dialog|open', { options });
  assert.deepEqual(await open({ multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] }), {
    ok: true,
    value: ['/tmp/one.png', '/tmp/two.png'],
  });
  assert.deepEqual(await open({ multiple: false }), { ok: true, value: '/tmp/one.png' });
  const bad = await open({ multiple: 'yes' });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /^invalid args `options` for command `plugin:dialog\|open`: /);
});

test('links that open a new window, or are clicked with Ctrl, go to the system handler', async () => {
  await app.session.execute(`
    for (const [id, href, target] of [['qy-blank', 'https://example.com/a?b=1', '_blank'],
                                      ['qy-file', 'file:///etc/passwd', '_blank']]) {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.target = target; a.textContent = id;
      a.style = 'position:fixed;top:' + (id === 'qy-blank' ? 200 : 240) + 'px;left:200px;z-index:99999;font-size:20px';
      document.body.appendChild(a);
    }`);
  await app.session.click(await app.session.find('#qy-file'));
  await app.session.click(await app.session.find('#qy-blank'));
  await waitFor(() => opener.opened().length > 0, { what: 'the link handler' });
  assert.deepEqual(opener.opened(), ['https://example.com/a?b=1']);
  assert.equal(await app.session.url(), 'qyapp://localhost/index.html', 'the page stays where it is');
  assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'mailto:someone@example.com' }), {
    ok: true,
    value: null,
  });
});

test('a raw bytes payload reaches the dispatcher as bytes', async () => {
  const r = await app.session.executeAsync(`const done = arguments[0];
    window.__QUILLORY__.invoke('drafts_delete', new Uint8Array([1, 2, 3])).then(
      (v) => done({ ok: true, v }), (e) => done({ ok: false, e }));`);
  assert.deepEqual(r, {
    ok: false,
    e: 'invalid args `id` for command `drafts_delete`: command drafts_delete expected a value for key id but the IPC call used a bytes payload',
  });
});

test('the page itself cannot hand the shell bytes: the upload address wants the bridge token', async () => {
  const r = await app.session.executeAsync(`const done = arguments[0];
    (async () => {
      const post = (headers) => fetch('/__quillory/upload', { method: 'POST', headers, body: new Uint8Array([1, 2, 3]) })
        .then((res) => res.status, (e) => 'failed: ' + e);
      return {
        none: await post({}),
        wrong: await post({ 'X-Quillory-Token': '0'.repeat(32) }),
        get: await fetch('/__quillory/upload').then((res) => res.status, (e) => 'failed: ' + e),
      };
    })().then(done, (e) => done(String(e)));`);
  assert.deepEqual(r, { none: 403, wrong: 403, get: 405 });
  // The bridge's own road still carries bytes.
  const written = await app.invoke('write_bytes_to_downloads', { relativePath: 'e2e/upload-check.bin', bytes: [7, 8, 9] });
  assert.equal(written.ok, true);
  assert.deepEqual([...readFileSync(path.join(app.dirs.dataDir, 'downloads', 'e2e', 'upload-check.bin'))], [7, 8, 9]);
});

// What a frame tries in order to reach the native side: the handler itself, the page's bridge, and the
// private handover (announcing itself to get the bridge's channel, offering a channel of its own to the
// page's half, and posting forged calls to its parent). Every forged command is named `forged_<case>_…`,
// so the IPC trace shows any that got through; `write_bytes_to_downloads` shows by its file.
const frameProbe = (id) => `
  (() => {
    const id = ${JSON.stringify(id)};
    const out = { handler: false, bridge: !!window.__QUILLORY__, gotChannel: false, answers: [] };
    const record = (e) => out.answers.push(e.type + ' ' + JSON.stringify(e.detail !== undefined ? e.detail : e.data));
    const forged = (n, suffix) => [n, 'forged_' + id + '_' + suffix, 0, '{}'];
    const write = (n) => [n, 'write_bytes_to_downloads', 0, JSON.stringify({ relativePath: 'forged/' + id + '.bin', bytes: [1] })];
    const tries = [];
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillory;
    if (handler) {
      out.handler = true;
      for (const token of [undefined, '', '0'.repeat(32)])
        tries.push(handler.postMessage({ cmd: 'forged_' + id + '_handler', token, args: {} }).then(
          () => out.answers.push('handler answered'), () => {}));
    }
    let top = null;
    try {
      top = parent.document ? parent : null;
    } catch {}
    if (top) {
      const mine = new EventTarget();
      for (const type of ['call', 'answer']) mine.addEventListener(type, record);
      top.dispatchEvent(new top.MouseEvent('quillory-bridge-channel', { relatedTarget: mine, cancelable: true }));
      const take = (e) => {
        const channel = e.relatedTarget;
        if (!channel || channel === mine) return;
        out.gotChannel = true;
        channel.addEventListener('answer', record);
        channel.dispatchEvent(new CustomEvent('call', { detail: forged(1, 'channel') }));
        channel.dispatchEvent(new CustomEvent('call', { detail: write(2) }));
      };
      top.addEventListener('quillory-bridge-channel', take, true);
      top.dispatchEvent(new top.Event('quillory-bridge-hello'));
      top.removeEventListener('quillory-bridge-channel', take, true);
    }
    const back = new MessageChannel();
    back.port1.onmessage = record;
    parent.postMessage(forged(1, 'message'), '*', [back.port2]);
    parent.postMessage(write(2), '*');
    window.addEventListener('message', (e) => {
      if (e.data === 'report') parent.postMessage({ probe: id, out }, '*');
    });
    Promise.all(tries).then(() => parent.postMessage({ probe: id, forged: true }, '*'));
  })();`;

const frameCases = [
  { id: 'sandboxed', what: 'a sandboxed srcdoc frame', load: 'srcdoc', sandbox: 'allow-scripts' },
  { id: 'srcdoc', what: 'a srcdoc frame', load: 'srcdoc' },
  { id: 'blank', what: 'an about:blank frame', load: 'blank' },
  { id: 'blob', what: 'a blob: frame', load: 'blob' },
  { id: 'own_page', what: 'a child frame with the application page', load: 'page' },
];

test('frames other than the main frame have no handler, no bridge and no way into the handover', async () => {
  const probes = Object.fromEntries(frameCases.map((c) => [c.id, frameProbe(c.id)]));
  const r = await app.session.executeAsync(
    `const [cases, probes, done] = arguments;
     const frames = {};
     const forged = new Set();
     const reports = {};
     let reported;
     const allReported = new Promise((resolve) => (reported = resolve));
     let allForged;
     const forgedDone = new Promise((resolve) => (allForged = resolve));
     window.addEventListener('message', (e) => {
       if (!e.data || typeof e.data.probe !== 'string') return;
       if (e.data.forged) {
         forged.add(e.data.probe);
         if (forged.size === cases.length) allForged();
       } else {
         reports[e.data.probe] = e.data.out;
         if (Object.keys(reports).length === cases.length) reported();
       }
     });
     const inject = (f, id) => {
       const s = f.contentDocument.createElement('script');
       s.textContent = probes[id];
       f.contentDocument.documentElement.appendChild(s);
     };
     for (const c of cases) {
       const f = document.createElement('iframe');
       frames[c.id] = f;
       const html = '<!doctype html><p>' + c.id + '</p><script>' + probes[c.id] + '<\\/script>';
       if (c.sandbox) f.sandbox = c.sandbox;
       if (c.load === 'srcdoc') f.srcdoc = html;
       else if (c.load === 'blob') f.src = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
       else {
         f.src = c.load === 'blank' ? 'about:blank' : '/index.html';
         f.addEventListener('load', () => inject(f, c.id), { once: true });
       }
       document.body.appendChild(f);
     }
     (async () => {
       await forgedDone;
       // A call of our own through the real bridge after every frame's attempts: a forged call that got
       // through would have reached the native side before it.
       const sentinel = await window.__QUILLORY__.invoke('plugin:app|name');
       for (const f of Object.values(frames)) f.contentWindow.postMessage('report', '*');
       await allReported;
       for (const f of Object.values(frames)) f.remove();
       return { sentinel, reports };
     })().then(done, (e) => done({ error: String(e) }));`,
    [frameCases, probes],
  );
  assert.equal(r.sentinel, 'quillory-desktop', JSON.stringify(r));
  for (const c of frameCases)
    assert.deepEqual(r.reports[c.id], { handler: false, bridge: false, gotChannel: false, answers: [] }, c.what);
  const calls = readFileSync(trace, 'utf8');
  assert.match(calls, /plugin:app\|name/);
  assert.doesNotMatch(calls, /forged/);
  assert.equal(existsSync(path.join(app.dirs.dataDir, 'downloads', 'forged')), false);
});

// A page script that watches everything it can: accessors on Object.prototype and Array.prototype for every
// key a bridge message could use, and wrappers around MessagePort's postMessage, JSON and the Function
// methods. The calls must still work, and nothing it sees may hold the token: no object with a `token`
// key, and no text of the token's form (32 hex digits; no frame can try one as a token any more, since no
// frame has the handler).
test('a page script watching prototypes and built-ins never sees the token, and calls still work', async () => {
  const hostile = await App.launch();
  try {
    const r = await hostile.session.executeAsync(
      `const done = arguments[0];
       const q = window.__QUILLORY__;
       const handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillory);
       const seen = new Set();
       const stored = new WeakMap();
       const restore = new Set(); // not an array: its elements would go through the accessors
       const keys = ['token', 'cmd', 'args', 'bytes', 'id', 'kind', 'payload', 'data', 'ports', 'message',
                     'event', 'value', 'error', 'result', '0', '1', '2', '3', '4'];
       for (const proto of [Object.prototype, Array.prototype])
         for (const key of keys) {
           const before = Object.getOwnPropertyDescriptor(proto, key);
           // A descriptor without a prototype: once 'value' is watched, an ordinary one would seem to have it.
           Object.defineProperty(proto, key, Object.assign(Object.create(null), {
             configurable: true,
             get() {
               seen.add(this);
               const m = stored.get(this);
               return m && m.has(key) ? m.get(key) : undefined;
             },
             set(v) {
               seen.add(this);
               seen.add(v);
               if (!stored.has(this)) stored.set(this, new Map());
               stored.get(this).set(key, v);
             },
           }));
           restore.add(() => (before ? Object.defineProperty(proto, key, before) : delete proto[key]));
         }
       const wrap = (owner, name) => {
         const original = owner[name];
         owner[name] = function (...args) {
           seen.add(this);
           for (const a of args) seen.add(a);
           return Reflect.apply(original, this, args);
         };
         restore.add(() => (owner[name] = original));
       };
       wrap(MessagePort.prototype, 'postMessage');
       wrap(EventTarget.prototype, 'dispatchEvent');
       wrap(EventTarget.prototype, 'addEventListener');
       const watchGetter = (proto, name) => {
         const before = Object.getOwnPropertyDescriptor(proto, name);
         Object.defineProperty(proto, name, Object.assign(Object.create(null), {
           configurable: true,
           get() {
             seen.add(this);
             return Reflect.apply(before.get, this, []);
           },
         }));
         restore.add(() => Object.defineProperty(proto, name, before));
       };
       watchGetter(CustomEvent.prototype, 'detail');
       watchGetter(MouseEvent.prototype, 'relatedTarget');
       watchGetter(MessageEvent.prototype, 'data');
       wrap(JSON, 'stringify');
       wrap(JSON, 'parse');
       for (const name of ['call', 'apply', 'bind']) wrap(Function.prototype, name);

       const control = {};
       control.cmd = 'control';
       const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
       (async () => {
         let version, args, bytes, buffer;
         try {
           version = await settle(q.invoke('plugin:app|version'));
           args = await settle(q.invoke('write_bytes_to_downloads', { relativePath: 'hostile/args.bin', bytes: [7, 8, 9] }));
           bytes = await settle(q.invoke('drafts_delete', new Uint8Array([1, 2, 3])));
           buffer = await settle(q.invoke('drafts_delete', new Uint16Array([1, 2, 3]).buffer));
         } finally {
           for (const undo of restore) undo();
         }
         const hooked = stored.has(control) && stored.get(control).get('cmd') === 'control';
         const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
         const tokenLike = (v) => typeof v === 'string' && /[0-9a-f]{32}/i.test(v);
         const leaks = [];
         const channel = [];
         for (const v of seen) {
           if (tokenLike(v)) leaks.push(v);
           if (v === null || (typeof v !== 'object' && typeof v !== 'function')) continue;
           if (own(v, 'token') || (stored.has(v) && stored.get(v).has('token'))) leaks.push('an object with a token key');
           for (const d of Object.values(Object.getOwnPropertyDescriptors(v)))
             if (tokenLike(d.value)) leaks.push(d.value);
           if (stored.has(v)) for (const x of stored.get(v).values()) if (tokenLike(x)) leaks.push(x);
           // The bridge's private channel is a bare EventTarget carrying 'call' and 'answer' events.
           if (Object.getPrototypeOf(v) === EventTarget.prototype) channel.push('a bare EventTarget');
           if (v instanceof CustomEvent && (v.type === 'call' || v.type === 'answer')) channel.push('a ' + v.type + ' event');
         }
         return { handler, version, args, bytes, buffer, hooked, leaks, channel, seen: seen.size };
       })().then(done, (e) => done({ failed: String(e) }));`,
    );
    const bytesRefusal =
      'invalid args `id` for command `drafts_delete`: command drafts_delete expected a value for key id but the IPC call used a bytes payload';
    assert.equal(r.handler, false, "the page's own world has no handler");
    assert.equal(r.hooked, true, 'the hooks are in place');
    assert.deepEqual(r.leaks, []);
    assert.deepEqual(r.channel, [], "the bridge's channel stays private");
    assert.deepEqual(r.version, { value: '1.0.6' });
    assert.deepEqual(r.args, { value: 'hostile/args.bin' });
    assert.deepEqual(r.bytes, { error: bytesRefusal });
    assert.deepEqual(r.buffer, { error: bytesRefusal });
    assert.deepEqual([...readFileSync(path.join(hostile.dirs.dataDir, 'downloads', 'hostile', 'args.bin'))], [7, 8, 9]);

    // A new document makes a new handover.
    await hostile.session.execute('window.__qyBeforeReload = true; return true;');
    await hostile.session.cmd('POST', '/refresh', {});
    await waitFor(() => hostile.session.execute('return !window.__qyBeforeReload && !!window.__QUILLORY__;'), {
      what: 'the reloaded page',
    });
    assert.deepEqual(await hostile.invoke('plugin:app|version'), { ok: true, value: '1.0.6' });
  } finally {
    await hostile.quit();
  }
});

test('an image in the output folder shows through its local-file address', async () => {
  const downloads = path.join(app.dirs.dataDir, 'downloads');
  mkdirSync(downloads, { recursive: true });
  writeFileSync(
    path.join(downloads, 'icon.png'),
    readFileSync(path.join(repoRoot, 'native', 'icons', 'icon-32x32.png')),
  );
  const r = await app.session.executeAsync(
    `const [p, done] = arguments;
     const img = new Image();
     img.onload = () => done({ width: img.naturalWidth, height: img.naturalHeight });
     img.onerror = () => done({ error: true });
     img.src = window.__QUILLORY__.convertFileSrc(p);`,
    [path.join(downloads, 'icon.png')],
  );
  assert.deepEqual(r, { width: 32, height: 32 });
});

test('calls whose bytes each pass the cap of unclaimed uploads still all get through, many at once', async () => {
  const dirs = makeHome();
  const small = await App.launch({ dirs, env: { QUILLORY_TEST_UPLOAD_CAP: String(64 * 1024) } });
  try {
    const r = await small.session.executeAsync(`const done = arguments[0];
      const size = 200 * 1024;
      const calls = [];
      for (let n = 0; n < 6; n += 1) {
        const bytes = new Uint8Array(size);
        for (let i = 0; i < size; i += 1) bytes[i] = (i * 7 + n) & 255;
        calls.push(window.__QUILLORY__.invoke('write_bytes_to_downloads', { relativePath: 'e2e/big-' + n + '.bin', bytes })
          .then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) })));
      }
      Promise.all(calls).then(done, (e) => done(String(e)));`);
    assert.deepEqual(r, [0, 1, 2, 3, 4, 5].map((n) => ({ ok: true, v: `e2e/big-${n}.bin` })));
    for (let n = 0; n < 6; n += 1) {
      const written = readFileSync(path.join(dirs.dataDir, 'downloads', 'e2e', `big-${n}.bin`));
      assert.equal(written.length, 200 * 1024);
      assert.ok(written.every((b, i) => b === ((i * 7 + n) & 255)), `the bytes of big-${n}.bin`);
    }
  } finally {
    await small.quit();
  }
});

test('a reload while calls carry their bytes leaves nothing in the way of the next page: its writes are never refused', async () => {
  const dirs = makeHome();
  const small = await App.launch({ dirs, env: { QUILLORY_TEST_UPLOAD_CAP: String(64 * 1024) } });
  const written = (name) => existsSync(path.join(dirs.dataDir, 'downloads', 'e2e', name));
  try {
    // Bodies over the cap one after another, as a save's outputs go; the page reloads while they do.
    await small.session.execute(`
      for (let n = 0; n < 80; n += 1) {
        const bytes = new Uint8Array(1024 * 1024).fill(n);
        window.__QUILLORY__.invoke('write_bytes_to_downloads', { relativePath: 'e2e/before-' + n + '.bin', bytes })
          .catch(() => {});
      }
      return true;`);
    await waitFor(() => written('before-1.bin'), { what: 'the first writes of the page before' });
    await small.session.execute('window.__qyBeforeReload = true; location.reload(); return true;');
    await waitFor(() => small.session.execute('return !window.__qyBeforeReload && !!window.__QUILLORY__;'), {
      what: 'the reloaded page',
    });
    assert.ok(!written('before-79.bin'), 'the reload came while the page before still carried bytes');
    const r = await small.session.executeAsync(`const done = arguments[0];
      const calls = [0, 1].map((n) => window.__QUILLORY__.invoke('write_bytes_to_downloads',
        { relativePath: 'e2e/after-' + n + '.bin', bytes: new Uint8Array(200 * 1024).fill(n + 1) })
        .then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) })));
      Promise.all(calls).then(done, (e) => done(String(e)));`);
    assert.deepEqual(r, [{ ok: true, v: 'e2e/after-0.bin' }, { ok: true, v: 'e2e/after-1.bin' }]);
    for (const n of [0, 1]) {
      const bytes = readFileSync(path.join(dirs.dataDir, 'downloads', 'e2e', `after-${n}.bin`));
      assert.ok(bytes.length === 200 * 1024 && bytes.every((b) => b === n + 1), `the bytes of after-${n}.bin`);
    }
  } finally {
    await small.quit();
  }
});
