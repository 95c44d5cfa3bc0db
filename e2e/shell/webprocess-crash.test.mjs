// The page's web process ends under the window (a crash in the graphics driver, an out-of-memory kill): the
// window loads the page again and the studio comes back with the recent session, its calls answered; a call
// of the page that ended finishes its work once and answers nobody; a page that keeps ending gets a plain
// message whose "Quit" ends the program.
// Runs alone: it presses a key in the message.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { App, buildDir, makeHome, waitFor, xdotool } from '../lib/app.mjs';
import { attach } from '../lib/restart.mjs';
import { PROMPT, killPage, messageWindow, quitFromMessage, studio, typePromptAndAutosave, webProcesses } from '../lib/webprocess.mjs';

// WebDriver ends its session with the page that crashed; a driver attached to the program's inspector
// reaches the page it loaded in its place.
async function pageAfterCrash(app, previous) {
  await previous?.close().catch(() => {});
  const page = await attach(app.pid);
  await studio(page);
  return page;
}

function screenshot(name) {
  const dir = path.join(buildDir(), 'screenshots');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  execFileSync('import', ['-window', 'root', file]);
  return file;
}

// An address whose answer waits until `release()`.
async function heldServer(body) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let asked = 0;
  const server = http.createServer(async (req, res) => {
    asked += 1;
    await released;
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/held.bin`,
    asked: () => asked,
    release,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

test('a killed web process: the studio comes back with the recent session, and the call it left finishes once', async () => {
  const body = Buffer.from('bytes that arrived after their page had gone\n');
  const held = await heldServer(body);
  const app = await App.launch();
  let page;
  try {
    await typePromptAndAutosave(app);

    // A call whose task is still waiting when its page goes.
    await app.session.execute(
      `window.__qyLeft = 'pending';
       window.__QUILLORY__.invoke('download_url_to_downloads', { url: arguments[0], relativePath: 'left/held.bin' })
         .then(() => (window.__qyLeft = 'answered'), () => (window.__qyLeft = 'failed'));
       return true;`,
      [held.url],
    );
    await waitFor(() => held.asked() === 1, { what: 'the download to reach the server' });
    const killed = await killPage(app);

    page = await pageAfterCrash(app);
    assert.equal((await studio(page)).prompt, PROMPT, 'the recent session restored the prompt');
    assert.ok(!webProcesses(app.pid).some((p) => killed.includes(p)), 'a new web process');
    assert.deepEqual(await page.invoke('recent_session_load').then((r) => [r.ok, r.value?.prompt]), [true, PROMPT]);
    screenshot('webprocess-back-800x600.png');
    xdotool(['windowsize', await app.windowId(), '1280', '800']);
    await waitFor(() => page.session.execute('return innerWidth === 1280 && innerHeight === 800;'), { what: 'the window at 1280 × 800' });
    screenshot('webprocess-back-1280x800.png');

    // The dead page's call ends now: its file is written once, the new page hears nothing of it.
    held.release();
    const downloads = path.join(app.dirs.dataDir, 'downloads', 'left');
    await waitFor(() => {
      try {
        return readdirSync(downloads).includes('held.bin');
      } catch {
        return false;
      }
    }, { what: 'the left call to write its file' });
    assert.deepEqual(await page.invoke('providers_list'), { ok: true, value: [] }, 'a call of the new page');
    assert.deepEqual(readdirSync(downloads), ['held.bin']);
    assert.deepEqual(readFileSync(path.join(downloads, 'held.bin')), body);
    assert.equal(held.asked(), 1, 'nothing was asked twice');
    assert.equal(await page.session.execute('return window.__qyLeft === undefined;'), true, 'no answer came');
    const log = app.driver.log.join('');
    assert.doesNotMatch(log, /without an answer|answered twice/);
  } finally {
    await page?.close().catch(() => {});
    await app.quit();
    await held.close();
  }
});

test('a page that keeps ending: a plain message whose "Quit" ends the program', async () => {
  const dirs = makeHome();
  const trace = path.join(dirs.root, 'calls.txt');
  // Each page the window loads restores the recent session: its call marks the studio's return.
  const restores = () => (existsSync(trace) ? readFileSync(trace, 'utf8').match(/ recent_session_load$/gm)?.length ?? 0 : 0);
  const app = await App.launch({ dirs, env: { QUILLORY_TEST_IPC_TRACE: trace } });
  try {
    const main = await app.windowId();
    await studio(app);
    // Two ends within a minute are loaded again; the third is one too many.
    for (let i = 0; i < 2; i += 1) {
      const before = restores();
      await killPage(app);
      await waitFor(() => restores() > before, { what: 'the studio loaded again', timeoutMs: 120000 });
    }
    await killPage(app);
    const dialog = await waitFor(() => messageWindow(app.pid), { what: 'the message window', timeoutMs: 120000 });
    assert.equal(xdotool(['getwindowname', dialog]).trim(), 'quillory-desktop');
    screenshot('webprocess-gave-up.png');
    assert.equal(webProcesses(app.pid).length, 0, 'the page is not loaded again');
    await quitFromMessage(dialog, dirs);
  } finally {
    await app.quit();
  }
});
