// The window opens at 800 x 600 without a system title bar, and its size survives a restart.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { App, makeHome, waitFor, xdotool } from '../lib/app.mjs';

const size = async (app) => (await app.invoke('plugin:window|inner_size')).value;

test('the window size is saved on close and restored at the next start', async () => {
  const dirs = makeHome();
  try {
    let app = await App.launch({ dirs, keepHome: true });
    try {
      assert.deepEqual(await size(app), { width: 800, height: 600 });
      assert.deepEqual(await app.invoke('plugin:window|is_decorated'), { ok: true, value: false });
      const wid = await app.windowId();
      xdotool(['windowsize', wid, '900', '700']);
      await waitFor(async () => {
        const now = await size(app);
        return now.width === 900 && now.height === 700;
      }, {
        what: 'the new size',
      });
      // The close road runs the page's listeners first; what they start still reaches the program.
      await app.session.executeAsync(`const done = arguments[0];
        window.__QUILLORY__.onCloseRequested(() => {
          window.__QUILLORY__.invoke('write_bytes_to_downloads', { relativePath: 'closing.bin', bytes: [1, 2, 3] });
        }).then(() => done(true));`);
      await app.closeWindow();
    } finally {
      await app.quit();
    }
    assert.ok(existsSync(dirs.windowState), 'the window-state file is written at exit');
    const saved = JSON.parse(readFileSync(dirs.windowState, 'utf8'));
    assert.equal(saved.main.width, 900);
    assert.equal(saved.main.height, 700);
    assert.equal(saved.main.decorated, false);
    assert.deepEqual([...readFileSync(path.join(dirs.dataDir, 'downloads', 'closing.bin'))], [1, 2, 3]);

    app = await App.launch({ dirs, keepHome: true });
    try {
      assert.deepEqual(await size(app), { width: 900, height: 700 });
    } finally {
      await app.quit();
    }
  } finally {
    dirs.remove();
  }
});
