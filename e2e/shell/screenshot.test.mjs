// A screenshot of the window, written to <build>/screenshots/, shows a drawn page, not a blank one.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { App, buildDir, waitFor } from '../lib/app.mjs';
import { decodePng, imageStats } from '../lib/png.mjs';

test('the main window is drawn', async () => {
  const app = await App.launch();
  try {
    // Let the page paint something beyond its background.
    await waitFor(() => app.session.execute('return document.body && document.body.innerText.trim().length > 0;'), {
      what: 'the page to show text',
    });
    const shot = await app.session.screenshot();
    const dir = path.join(buildDir(), 'screenshots');
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, 'main-window.png'), shot);
    const stats = imageStats(decodePng(shot));
    assert.deepEqual([stats.width, stats.height], [800, 600]);
    assert.ok(stats.colours >= 16, `only ${stats.colours} colours`);
    assert.ok(stats.stddev > 5, `luminance spread ${stats.stddev}`);
  } finally {
    await app.quit();
  }
});
