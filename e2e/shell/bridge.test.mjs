// The page from the embedded assets, the command bridge, the permission list and the local-file protocol.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, fakeOpener, makeHome, repoRoot, waitFor } from '../lib/app.mjs';

let app;
let opener;
before(async () => {
  const dirs = makeHome();
  opener = fakeOpener(dirs);
  app = await App.launch({
    dirs,
    env: {
      ...opener.env,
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

test('calls from a frame other than the main frame are refused', async () => {
  const r = await app.session.executeAsync(`const done = arguments[0];
    const f = document.createElement('iframe');
    f.srcdoc = '<p>x</p>';
    f.onload = () => {
      const w = f.contentWindow;
      w.webkit.messageHandlers.quillory.postMessage({ cmd: 'plugin:app|version', args: {} }).then(
        (v) => done({ answered: v, bridge: !!w.__QUILLORY__ }),
        (e) => done({ refused: String(e && e.message !== undefined ? e.message : e), bridge: !!w.__QUILLORY__ }));
    };
    document.body.appendChild(f);`);
  assert.deepEqual(r, { refused: "IPC call refused: it does not come from the application's page", bridge: false });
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
