// The page from the embedded assets, the command bridge, the permission list and the local-file protocol.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App } from '../lib/app.mjs';

let app;
before(async () => {
  app = await App.launch();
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
