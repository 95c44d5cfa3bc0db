// The undecorated window resizes from its edges: a press in the band along the edge is the shell's, not the
// page's.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { App, sleep, waitFor, xdotool } from '../lib/app.mjs';

function geometry(wid) {
  const out = xdotool(['getwindowgeometry', '--shell', wid]);
  const v = (k) => Number(new RegExp(`^${k}=(-?\\d+)`, 'm').exec(out)[1]);
  return { x: v('X'), y: v('Y'), width: v('WIDTH'), height: v('HEIGHT') };
}

test('dragging the right edge makes the window wider', async () => {
  const app = await App.launch();
  try {
    const wid = await app.windowId();
    xdotool(['windowactivate', '--sync', wid]);
    const g = geometry(wid);
    const y = g.y + Math.floor(g.height / 2);
    xdotool(['mousemove', '--sync', String(g.x + g.width - 2), String(y)]);
    await sleep(100);
    xdotool(['mousedown', '1']);
    for (let dx = 10; dx <= 100; dx += 10) {
      xdotool(['mousemove', '--sync', String(g.x + g.width - 2 + dx), String(y)]);
      await sleep(20);
    }
    xdotool(['mouseup', '1']);
    await waitFor(async () => (await app.invoke('plugin:window|inner_size')).value.width >= g.width + 80, {
      what: 'the wider window',
    });
    const size = (await app.invoke('plugin:window|inner_size')).value;
    assert.equal(size.height, g.height, 'only the width changes');
  } finally {
    await app.quit();
  }
});
